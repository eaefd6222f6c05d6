// SerializationConfig: defaults, chaining, registration order and copies sharing serializers.
#include "korvane/client/config/SerializationConfig.h"

#include <gtest/gtest.h>

namespace korvane {
namespace client {
namespace config {
namespace {

// Both tested instances return the same type id 1000, so a list that holds the two of them shows
// that the configuration neither rejects nor merges serializers with equal ids.
class FixedSerializer : public serialization::SerializerBase {
 public:
  int getTypeId() const override { return 1000; }
  void write(serialization::ObjectDataOutput&, const void*) override {}
  void read(serialization::ObjectDataInput&, void*) override {}
};

TEST(SerializationConfigTest, DefaultsAndChaining) {
  SerializationConfig config;
  EXPECT_EQ(0, config.getPortableVersion());
  EXPECT_TRUE(config.getSerializers().empty());
  boost::shared_ptr<serialization::SerializerBase> first(new FixedSerializer());
  boost::shared_ptr<serialization::SerializerBase> second(new FixedSerializer());
  // Comparing addresses shows that each setter returns the configuration itself. If one returned a
  // copy, the later calls in the chain would change that copy and the checks on config below would
  // fail.
  EXPECT_EQ(&config, &config.setPortableVersion(-4).registerSerializer(first).registerSerializer(second));
  EXPECT_EQ(-4, config.getPortableVersion());
  ASSERT_EQ(2u, config.getSerializers().size());
  EXPECT_EQ(first, config.getSerializers()[0]);
  EXPECT_EQ(second, config.getSerializers()[1]);

  SerializationConfig copy(config);
  EXPECT_EQ(-4, copy.getPortableVersion());
  // Equal shared pointers mean the copy refers to the same serializer object, not to a clone.
  EXPECT_EQ(first, copy.getSerializers()[0]);
}

}  // namespace
}  // namespace config
}  // namespace client
}  // namespace korvane
