// The blob conversions the typed proxies share: null blobs give empty pointers or default-constructed
// copies, order is kept, and objects come back as they went in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/impl/DataConversion.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"

namespace korvane {
namespace client {
namespace impl {
namespace {

using serialization::pimpl::Data;

// Round-trips values through one serialization service and the shared conversion helpers. The
// fixture supplies that service and a null blob, and the tests serialize values, mix in null blobs
// and convert the result back. A helper that returns a pointer reports null as an empty pointer,
// while the helpers that return values have to substitute a default-constructed one.
class DataConversionTest : public ::testing::Test {
 protected:
  DataConversionTest() : service_(config_) {}

  // The type is spelled out because it cannot be deduced from nullptr.
  Data nullBlob() { return service_.toData<std::string>(nullptr); }

  // Members are initialized in the order of declaration, so the config must stay ahead of the
  // service built from it.
  config::SerializationConfig config_;
  serialization::pimpl::SerializationService service_;
};

TEST_F(DataConversionTest, SharedObjectIsEmptyForNoBlobAndForTheNullBlob) {
  // Two kinds of absence give the same result: no Data object at all, and here below a Data object
  // that holds a null value.
  EXPECT_FALSE(toSharedObject<std::string>(service_, std::unique_ptr<Data>()));
  EXPECT_FALSE(toSharedObject<std::string>(service_, std::unique_ptr<Data>(new Data(nullBlob()))));
  const std::string text = "value";
  boost::shared_ptr<std::string> shared =
      toSharedObject<std::string>(service_, std::unique_ptr<Data>(new Data(service_.toData(&text))));
  ASSERT_TRUE(shared);
  EXPECT_EQ("value", *shared);
}

TEST_F(DataConversionTest, CopiesKeepTheOrderAndANullBlobIsADefaultElement) {
  const std::vector<std::string> texts = {"a", "b"};
  std::vector<Data> data = toDataList(service_, texts);
  // The null blob goes between the two values, so a helper that skipped it or moved it to the end
  // would fail the comparison.
  data.insert(data.begin() + 1, nullBlob());
  EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), toObjectCopies<std::string>(service_, data));
  // For an int, the default-constructed value is 0, so a null blob and a stored 0 look the same to
  // the caller.
  EXPECT_EQ(0, toObjectCopy<int>(service_, nullBlob()));
  EXPECT_TRUE(toObjectCopies<int>(service_, std::vector<Data>()).empty());
}

TEST_F(DataConversionTest, EntryCopiesConvertBothSidesInOrder) {
  const int one = 1;
  const int two = 2;
  const std::string value = "x";
  std::vector<std::pair<Data, Data> > data;
  data.push_back(std::make_pair(service_.toData(&one), service_.toData(&value)));
  // Only the value is null here; the key 2 must survive and be paired with an empty string.
  data.push_back(std::make_pair(service_.toData(&two), nullBlob()));
  std::vector<std::pair<int, std::string> > expected = {{1, "x"}, {2, ""}};
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ(expected, (toEntryCopies<int, std::string>(service_, data)));
}

}  // namespace
}  // namespace impl
}  // namespace client
}  // namespace korvane
