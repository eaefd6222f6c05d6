// SerializationService: golden blobs of every built-in type id and of an identified object, round trips,
// the type check, user serializers and the type-id names.
#include "korvane/client/serialization/pimpl/SerializationService.h"

#include <gtest/gtest.h>

#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/SerializerBase.h"
#include "unit/serialization/TestTypes.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
namespace {

using korvane::testing::Bytes;
using korvane::testing::BytesBuilder;
using korvane::testing::Identified;

class SerializationServiceTest : public ::testing::Test {
 protected:
  SerializationServiceTest() : service_(config_) {}

  // Checks a value in both directions. It serializes the value, compares the whole blob with a
  // zero int32, the type id and the payload, then reads the blob back and compares with
  // operator==. The payload argument therefore leaves out the eight header bytes. A failed ASSERT
  // here returns from this helper only, so the calling test goes on with its next type.
  template <typename T>
  void expectBlob(const T& value, const BytesBuilder& payload, int typeId) {
    Data data = service_.toData(&value);
    ASSERT_NE(nullptr, data.toByteArray());
    Bytes expected = BytesBuilder().i32(0).i32(typeId).bytes();
    // bytes() returns a reference to the builder's own vector, so both iterators belong to the
    // same container. With a return by value they would come from two different temporaries.
    expected.insert(expected.end(), payload.bytes().begin(), payload.bytes().end());
    EXPECT_EQ(expected, *data.toByteArray()) << "type id " << typeId;
    EXPECT_EQ(typeId, data.getType());
    std::unique_ptr<T> back = service_.toObject<T>(data);
    ASSERT_NE(nullptr, back) << "type id " << typeId;
    EXPECT_EQ(value, *back) << "type id " << typeId;
  }

  // Must stay declared before service_: members are built in declaration order, and the
  // constructor hands config_ to the service.
  config::SerializationConfig config_;
  SerializationService service_;
};

TEST_F(SerializationServiceTest, BuiltInTypesHaveGoldenBlobs) {
  expectBlob(static_cast<korvane::byte>(0xAB), BytesBuilder().i8(0xAB), -3);
  expectBlob(true, BytesBuilder().i8(1), -4);
  // A char travels as two bytes with its sign extended: -1 becomes FF FF, while 'A' (0x41) becomes
  // 00 41. The expected bytes for -1 hold where plain char is signed.
  expectBlob(static_cast<char>(-1), BytesBuilder().i8(0xFF).i8(0xFF), -5);
  expectBlob('A', BytesBuilder().i8(0).i8(0x41), -5);
  expectBlob(static_cast<short>(-2), BytesBuilder().i16(-2), -6);
  expectBlob(5, BytesBuilder().i32(5), -7);
  // The payload is eight bytes, FF FF FF FF FF FF FF FE, whatever the width of long on the
  // platform.
  expectBlob(-2L, BytesBuilder().i64(-2), -8);
  // Floating-point values are expected as their IEEE 754 bit patterns, sent as an integer of the
  // same width: 1.0f is 0x3F800000 and 1.0 is 0x3FF0000000000000.
  expectBlob(1.0f, BytesBuilder().i32(0x3F800000), -9);
  expectBlob(1.0, BytesBuilder().i64(0x3FF0000000000000LL), -10);
  expectBlob(std::string("ab"), BytesBuilder().i32(2).text("ab"), -11);
  expectBlob(std::vector<bool>{true, false}, BytesBuilder().i32(2).i8(1).i8(0), -13);
  // Arrays start with an int32 element count, and each char then takes two bytes as it does alone:
  // -2 becomes FF FE.
  expectBlob(std::vector<char>{'A', -2}, BytesBuilder().i32(2).i16(0x0041).i16(0xFFFE), -14);
  expectBlob(std::vector<short>{1, -1}, BytesBuilder().i32(2).i16(1).i16(-1), -15);
  expectBlob(std::vector<int>{1}, BytesBuilder().i32(1).i32(1), -16);
  expectBlob(std::vector<long>{-1}, BytesBuilder().i32(1).i64(-1), -17);
  expectBlob(std::vector<float>{1.0f}, BytesBuilder().i32(1).i32(0x3F800000), -18);
  expectBlob(std::vector<double>{1.0}, BytesBuilder().i32(1).i64(0x3FF0000000000000LL), -19);
  // Each string carries its own length after the element count, so the empty one still adds four
  // zero bytes and no text.
  expectBlob(std::vector<std::string>{"a", ""}, BytesBuilder().i32(2).i32(1).text("a").i32(0), -20);
}

TEST_F(SerializationServiceTest, IdentifiedObjectHasGoldenBlob) {
  Identified value(7);
  Data data = service_.toData(&value);
  // After the eight header bytes come the identified flag, factory id 1, class id 2 and the value
  // 7: 8 + 1 + 4 + 4 + 4 = 21 bytes, the total checked next.
  EXPECT_EQ(BytesBuilder().i32(0).i32(-2).i8(1).i32(1).i32(2).i32(7).bytes(), *data.toByteArray());
  EXPECT_EQ(21u, data.totalSize());
  std::unique_ptr<Identified> back = service_.toObject<Identified>(data);
  EXPECT_EQ(7, back->value);
}

TEST_F(SerializationServiceTest, IdentifiedFlagMustBeSet) {
  // This is the golden blob with its flag byte set to 0. The ids and value behind it are intact,
  // so the flag alone causes the exception.
  Data notIdentified(BytesBuilder().i32(0).i32(-2).i8(0).i32(1).i32(2).i32(7).take());
  try {
    service_.toObject<Identified>(notIdentified);
    FAIL();
  } catch (const exception::KorvaneSerializationException& e) {
    EXPECT_EQ("void DataSerializer::read", e.getSource());
    EXPECT_EQ(" DataSerializable is not identified", e.getMessage());
  }
  // A flag of 2 is accepted as well: the reader tests for non-zero, not for exactly 1.
  Data anyNonZero(BytesBuilder().i32(0).i32(-2).i8(2).i32(1).i32(2).i32(7).take());
  EXPECT_EQ(7, service_.toObject<Identified>(anyNonZero)->value);
  // Only two bytes follow the flag where the four-byte factory id should be, so reading runs past
  // the end and raises an IOException.
  Data cut(BytesBuilder().i32(0).i32(-2).i8(1).i16(0).take());
  EXPECT_THROW(service_.toObject<Identified>(cut), exception::IOException);
}

TEST_F(SerializationServiceTest, NullPointerGivesNullData) {
  // The cast gives toData a typed pointer from which to deduce its template argument; a bare
  // nullptr would not.
  Data data = service_.toData(static_cast<const int*>(nullptr));
  EXPECT_EQ(nullptr, data.toByteArray());
  EXPECT_TRUE(SerializationService::isNullData(data));
  EXPECT_EQ(nullptr, service_.toObject<int>(data));
  EXPECT_EQ(nullptr, service_.toObject<std::string>(data));
  EXPECT_EQ(nullptr, service_.toObject<Identified>(data));
  EXPECT_EQ(nullptr, service_.toObject<int>(static_cast<const Data*>(nullptr)));
  // Null data comes in two forms: no byte array at all, as above, or a header whose type id is 0.
  Data headerOnlyNull(BytesBuilder().i32(0).i32(0).take());
  EXPECT_TRUE(SerializationService::isNullData(headerOnlyNull));
}

TEST_F(SerializationServiceTest, TypeMismatchIsClassCastAndLogged) {
  std::string text("ab");
  Data data = service_.toData(&text);
  // The capture has to exist before toObject, because the mismatch is logged during that call.
  korvane::testing::StdoutCapture capture;
  try {
    service_.toObject<int>(data);
    FAIL();
  } catch (const exception::ClassCastException& e) {
    EXPECT_EQ("Received data of type string(-11) but expected data type integer(-7)", e.getMessage());
    EXPECT_EQ(-1, e.getErrorCode());
  }
  const std::string logged = capture.text();
  EXPECT_NE(std::string::npos, logged.find(" SEVERE: "));
  EXPECT_NE(std::string::npos,
            logged.find("Received data of type string(-11) but expected data type integer(-7)"));
}

TEST_F(SerializationServiceTest, HeaderOnlyBlobOfTypeIsNotNull) {
  // Eight bytes with type id -7 announce an integer but hold no payload. The type id alone decides
  // that the data is not null, so toObject goes on to read the int and fails with an IOException.
  Data headerOnly(BytesBuilder().i32(0).i32(-7).take());
  EXPECT_FALSE(SerializationService::isNullData(headerOnly));
  EXPECT_THROW(service_.toObject<int>(headerOnly), exception::IOException);
}

TEST_F(SerializationServiceTest, LongTravelsAsInt64) {
  const long value = -1;
  Data data = service_.toData(&value);
  EXPECT_EQ(BytesBuilder().i32(0).i32(-8).i64(-1).bytes(), *data.toByteArray());
}

TEST_F(SerializationServiceTest, TypeIdNames) {
  const SerializationConstants constants;
  EXPECT_EQ("null", constants.typeIdToName(0));
  EXPECT_EQ("portable", constants.typeIdToName(-1));
  EXPECT_EQ("byteArray", constants.typeIdToName(-12));
  EXPECT_EQ("stringArray", constants.typeIdToName(-20));
  // 1 and -21 lie just outside the built-in range of -20 to 0, and the last two ids are the limits
  // of int. The minimum is written as a subtraction because 2147483648 does not fit an int, so
  // -2147483648 would have a wider type and could not join the list.
  for (int id : {1, -21, 1000, 2147483647, -2147483647 - 1}) {
    EXPECT_EQ("custom", constants.typeIdToName(id)) << id;
  }
  // The index counts up from the lowest id, which amounts to id + 20: -20 gives 0 and 0 gives 20.
  EXPECT_EQ(0, constants.idToIndex(-20));
  EXPECT_EQ(20, constants.idToIndex(0));
}

class CountingSerializer : public SerializerBase {
 public:
  explicit CountingSerializer(int typeId) : typeId_(typeId) {}
  int getTypeId() const override { return typeId_; }
  void write(ObjectDataOutput&, const void*) override {}
  void read(ObjectDataInput&, void*) override {}

 private:
  int typeId_;
};

TEST_F(SerializationServiceTest, FirstSerializerOfATypeIdStays) {
  boost::shared_ptr<SerializerBase> first(new CountingSerializer(1000));
  boost::shared_ptr<SerializerBase> second(new CountingSerializer(1000));
  EXPECT_TRUE(service_.registerSerializer(first));
  // A duplicate id is refused by the return value, not by an exception, and leaves the first
  // serializer in place. An empty pointer is refused in the same way below.
  EXPECT_FALSE(service_.registerSerializer(second));
  EXPECT_EQ(first, service_.getSerializerHolder().serializerFor(1000));
  EXPECT_FALSE(service_.getSerializerHolder().serializerFor(1001));
  EXPECT_FALSE(service_.registerSerializer(boost::shared_ptr<SerializerBase>()));
}

TEST_F(SerializationServiceTest, ConfiguredSerializersRegisterInOrder) {
  config::SerializationConfig config;
  boost::shared_ptr<SerializerBase> first(new CountingSerializer(7000));
  boost::shared_ptr<SerializerBase> second(new CountingSerializer(7000));
  // The configuration accepts both serializers with id 7000; the duplicate is dropped when the
  // service registers them in list order, so the first one wins.
  config.registerSerializer(first).registerSerializer(second).setPortableVersion(3);
  SerializationService service(config);
  EXPECT_EQ(first, service.getSerializerHolder().serializerFor(7000));
  EXPECT_EQ(3, service.getPortableContext().getVersion());
  // The service's own version stays 1 and is independent of the portable version 3 set above.
  EXPECT_EQ(1, service.getVersion());
}

TEST_F(SerializationServiceTest, WriteHashIsZero) {
  DataOutput out;
  // These four zero bytes are the ones that open the expected blobs in this fixture.
  service_.writeHash(out);
  EXPECT_EQ(BytesBuilder().i32(0).bytes(), *out.toByteArray());
}

}  // namespace
}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
