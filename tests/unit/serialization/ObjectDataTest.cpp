// ObjectDataOutput and ObjectDataInput: nested blobs, string arrays, tagged objects and the discarding form.
#include "korvane/client/serialization/ObjectDataInput.h"
#include "korvane/client/serialization/ObjectDataOutput.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/DataOutput.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "unit/serialization/TestTypes.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace serialization {
namespace {

using korvane::testing::Bytes;
using korvane::testing::BytesBuilder;
using korvane::testing::Identified;

// A user type served by a registered serializer under type id 1000.
struct Point {
  int x = 0;
  int y = 0;
};
// Must equal PointSerializer::getTypeId and the id that starts the test blob. The argument is
// unnamed because only its type matters.
int getKorvaneTypeId(const Point*) { return 1000; }

class PointSerializer : public SerializerBase {
 public:
  int getTypeId() const override { return 1000; }
  // The object arrives untyped; the cast holds only as long as type id 1000 stands for Point
  // alone.
  void write(ObjectDataOutput& out, const void* object) override {
    const Point* p = static_cast<const Point*>(object);
    out.writeInt(p->x);
    out.writeInt(p->y);
  }
  void read(ObjectDataInput& in, void* object) override {
    Point* p = static_cast<Point*>(object);
    // Fields carry no names in the stream, so they must be read in the order write put them: x,
    // then y.
    p->x = in.readInt();
    p->y = in.readInt();
  }
};

class ObjectDataTest : public ::testing::Test {
 protected:
  ObjectDataTest() : service_(config_), context_(service_.getPortableContext()) {}

  // Runs the body against a new output, so each call starts at position 0. The bytes are returned
  // by value because the output ends with this function.
  Bytes write(const std::function<void(ObjectDataOutput&)>& body) {
    pimpl::DataOutput out;
    ObjectDataOutput objectOut(out, context_);
    body(objectOut);
    return *out.toByteArray();
  }

  config::SerializationConfig config_;
  pimpl::SerializationService service_;
  // Refers into service_, so it must be declared after it. A serializer registered later is still
  // seen through this reference.
  pimpl::PortableContext& context_;
};

TEST_F(ObjectDataTest, WriteDataWritesWholeBlobOrMinusOne) {
  // Eight bytes, only the two leading ints and no payload: such a blob is written as -1, just like
  // a null pointer.
  pimpl::Data headerOnly(BytesBuilder().i32(0).i32(-7).take());
  pimpl::Data twelve(BytesBuilder().i32(0).i32(-7).i32(5).take());
  Bytes written = write([&](ObjectDataOutput& out) {
    out.writeData(nullptr);
    out.writeData(&headerOnly);
    out.writeData(&twelve);
  });
  // The third blob is preceded by its full size, 12, which counts its two leading ints as well as
  // the payload.
  EXPECT_EQ(BytesBuilder().i32(-1).i32(-1).i32(12).i32(0).i32(-7).i32(5).bytes(), written);
}

TEST_F(ObjectDataTest, ReadDataTakesTheBytes) {
  // Four entries read in turn: length -1, length 0, a 12-byte blob, and a 3-byte one.
  Bytes bytes = BytesBuilder().i32(-1).i32(0).i32(12).i32(0).i32(-7).i32(5).i32(3).i8(1).i8(2).i8(3).bytes();
  pimpl::DataInput in(bytes);
  ObjectDataInput objectIn(in, context_);
  EXPECT_EQ(nullptr, objectIn.readData().toByteArray());
  pimpl::Data empty = objectIn.readData();
  // Length 0 gives an existing but empty byte array, unlike -1 above, yet isNullData holds for it.
  ASSERT_NE(nullptr, empty.toByteArray());
  EXPECT_TRUE(pimpl::SerializationService::isNullData(empty));
  pimpl::Data blob = objectIn.readData();
  EXPECT_EQ(-7, blob.getType());
  EXPECT_EQ(12u, blob.totalSize());
  // The three bytes are all there, but a blob of that size cannot hold the two leading ints, so it
  // is refused.
  EXPECT_THROW(objectIn.readData(), exception::IllegalArgumentException);
}

TEST_F(ObjectDataTest, UTFArrayWritesNullElementsAsMinusOne) {
  std::string ab("ab");
  std::vector<std::string*> values = {nullptr, &ab};
  Bytes written = write([&](ObjectDataOutput& out) {
    out.writeUTFArray(&values);
    out.writeUTFArray(nullptr);
    out.writeUTF(nullptr);
  });
  // The count 2 includes the null element. The last two -1 values are the null array and the null
  // string, which look the same in the stream.
  EXPECT_EQ(BytesBuilder().i32(2).i32(-1).i32(2).text("ab").i32(-1).i32(-1).bytes(), written);
}

TEST_F(ObjectDataTest, DiscardingFormKeepsNothing) {
  ObjectDataOutput out;
  Identified identified(7);
  pimpl::Data blob(BytesBuilder().i32(0).i32(-7).i32(5).take());
  int value = 3;
  out.writeInt(1);
  out.writeUTF(nullptr);
  out.writeObject(&identified);
  out.writeObject(&value);
  out.writeData(&blob);
  // The result is a null pointer rather than an empty array, and the position does not move after
  // the five writes.
  EXPECT_EQ(nullptr, out.toByteArray());
  EXPECT_EQ(0, out.position());
}

TEST_F(ObjectDataTest, WritesTaggedObjects) {
  Identified identified(7);
  int value = 5;
  std::string text("ab");
  Bytes written = write([&](ObjectDataOutput& out) {
    // The cast gives the null pointer a type for the template; only the type id 0 is written for
    // it.
    out.writeObject(static_cast<const Identified*>(nullptr));
    out.writeObject(&value);
    out.writeObject(&text);
    out.writeObject(&identified);
  });
  // Each object starts directly with its type id, without the extra leading int that whole blobs
  // carry. The identified one is -2, a flag byte of 1, factory 1, class 2, then its value 7.
  EXPECT_EQ(BytesBuilder()
                .i32(0)
                .i32(-7)
                .i32(5)
                .i32(-11)
                .i32(2)
                .text("ab")
                .i32(-2)
                .i8(1)
                .i32(1)
                .i32(2)
                .i32(7)
                .bytes(),
            written);
}

TEST_F(ObjectDataTest, ReadsTaggedObjectsAndNull) {
  Bytes bytes = BytesBuilder().i32(0).i32(-7).i32(5).i32(-2).i8(1).i32(8).i32(9).i32(7).bytes();
  pimpl::DataInput in(bytes);
  ObjectDataInput objectIn(in, context_);
  EXPECT_EQ(nullptr, objectIn.readObject<Identified>());
  // A null object takes up only its 4-byte type id, so the next read starts at the -7.
  EXPECT_EQ(4, objectIn.position());
  EXPECT_EQ(5, *objectIn.readObject<int>());
  // The stream's ids do not choose the class: the object made by the caller is filled.
  std::unique_ptr<Identified> identified = objectIn.readObject<Identified>();
  EXPECT_EQ(7, identified->value);
  // The stream says factory 8, class 9, but the object keeps the ids of its own class.
  EXPECT_EQ(1, identified->getFactoryId());
}

TEST_F(ObjectDataTest, ReadObjectOfWrongTypeIsClassCast) {
  Bytes bytes = BytesBuilder().i32(-7).i32(5).bytes();
  pimpl::DataInput in(bytes);
  ObjectDataInput objectIn(in, context_);
  // Must exist before the read, because the mismatch is logged to standard output as well as
  // thrown.
  korvane::testing::StdoutCapture capture;
  try {
    objectIn.readObject<Identified>();
    FAIL();
  } catch (const exception::ClassCastException& e) {
    EXPECT_EQ("SerializationConstants::checkClassType", e.getSource());
    EXPECT_EQ("Received data of type integer(-7) but expected data type data(-2)", e.getMessage());
  }
  const std::string logged = capture.text();
  EXPECT_NE(std::string::npos, logged.find(" SEVERE: "));
  EXPECT_NE(std::string::npos,
            logged.find("Received data of type integer(-7) but expected data type data(-2)"));
}

TEST_F(ObjectDataTest, UserTypesNeedARegisteredSerializer) {
  Bytes bytes = BytesBuilder().i32(1000).i32(3).i32(4).bytes();
  {
    pimpl::DataInput in(bytes);
    ObjectDataInput objectIn(in, context_);
    try {
      objectIn.readObject<Point>();
      FAIL();
    } catch (const exception::KorvaneSerializationException& e) {
      EXPECT_EQ("ObjectDataInput::readInternal", e.getSource());
      EXPECT_EQ(std::string("No serializer found for serializerId :1000, typename :") + typeid(Point).name(),
                e.getMessage());
    }
    // The type id has been consumed when the lookup fails, but x and y have not.
    EXPECT_EQ(4, in.position());
  }
  EXPECT_TRUE(service_.registerSerializer(boost::shared_ptr<SerializerBase>(new PointSerializer())));
  // A new input over the same bytes, since the first one already stands behind the type id.
  pimpl::DataInput in(bytes);
  ObjectDataInput objectIn(in, context_);
  std::unique_ptr<Point> point = objectIn.readObject<Point>();
  EXPECT_EQ(3, point->x);
  EXPECT_EQ(4, point->y);
}

TEST_F(ObjectDataTest, NullStringUnderStringTypeLeavesTargetEmpty) {
  // Type -11 with length -1 is a null string inside a present object. It differs from type id 0,
  // for which readObject returns a null pointer.
  Bytes bytes = BytesBuilder().i32(-11).i32(-1).bytes();
  pimpl::DataInput in(bytes);
  ObjectDataInput objectIn(in, context_);
  std::unique_ptr<std::string> value = objectIn.readObject<std::string>();
  ASSERT_NE(nullptr, value);
  EXPECT_EQ("", *value);
}

}  // namespace
}  // namespace serialization
}  // namespace client
}  // namespace korvane
