// Untrusted bytes: truncated blobs, lying counts and positions, and cyclic nesting end in the library's
// exceptions, never in a crash, an overread or a huge allocation (this suite runs under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>

#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/PortableContext.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "unit/serialization/TestTypes.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
namespace {

using korvane::testing::Bytes;
using korvane::testing::BytesBuilder;
using korvane::testing::Identified;
using korvane::testing::Inner;
using korvane::testing::Node;
using korvane::testing::Outer;
using korvane::testing::Simple;

// Factory 1, class 4 as a fresh reader sees it, without a registered definition.
class PortableStreamTest : public ::testing::Test {
 protected:
  PortableStreamTest() : service_(config_) {}

  // A portable blob of class (1, 4) whose field table is `table`; positions inside count from the blob
  // start, so the table begins at 20.
  static Data portableBlob(const BytesBuilder& table) {
    BytesBuilder b;
    b.i32(0).i32(-1).i32(1).i32(4).i32(0);
    Bytes bytes = b.bytes();
    bytes.insert(bytes.end(), table.bytes().begin(), table.bytes().end());
    return Data(std::unique_ptr<Bytes>(new Bytes(bytes)));
  }

  template <typename T>
  void expectRefused(const Data& data) {
    try {
      service_.toObject<T>(data);
      FAIL() << "malformed stream was accepted";
    } catch (const exception::KorvaneSerializationException&) {
    } catch (const exception::IOException&) {
    }
  }

  config::SerializationConfig config_;
  SerializationService service_;
};

TEST_F(PortableStreamTest, EveryTruncationOfValidBlobsFailsCleanly) {
  Outer outer;
  outer.id = 1;
  outer.in.reset(new Inner(2));
  outer.arr = {Inner(3), Inner(4)};
  outer.ints = {5};
  Identified identified(7);
  std::vector<std::string> strings = {"a\xC3\xA9", "b"};
  SerializationService writer(config_);
  std::vector<Bytes> blobs = {*writer.toData(&outer).toByteArray(), *writer.toData(&identified).toByteArray(),
                              *writer.toData(&strings).toByteArray()};
  for (size_t which = 0; which < blobs.size(); ++which) {
    const Bytes& full = blobs[which];
    for (size_t length = 9; length < full.size(); ++length) {
      Data cut(std::unique_ptr<Bytes>(new Bytes(full.begin(), full.begin() + static_cast<long>(length))));
      // Fresh readers rebuild the definition from the cut stream; the writer has it registered.
      for (SerializationService* reader : {&service_, &writer}) {
        try {
          if (which == 0) reader->toObject<Outer>(cut);
          if (which == 1) reader->toObject<Identified>(cut);
          if (which == 2) reader->toObject<std::vector<std::string> >(cut);
          ADD_FAILURE() << "blob " << which << " cut to " << length << " was accepted";
        } catch (const exception::IException&) {
        }
      }
    }
  }
}

TEST_F(PortableStreamTest, LyingFieldCountIsRefused) {
  for (int count : {-1, 0x7FFFFFFF, 1000}) {
    BytesBuilder table;
    table.i32(0).i32(count).i32(36).i32(0).entry("x", 5).i32(1);
    Data data = portableBlob(table);
    expectRefused<Outer>(data);
  }
}

TEST_F(PortableStreamTest, PositionsOutsideTheTableAreRefused) {
  for (int position : {0, -5, 20, 35, 1 << 30}) {
    BytesBuilder table;
    table.i32(44).i32(1).i32(position).i32(0).entry("x", 5).i32(1);
    Data data = portableBlob(table);
    try {
      service_.toObject<Inner>(data);
      FAIL() << position;
    } catch (const exception::KorvaneSerializationException& e) {
      EXPECT_EQ("PortableContext::readClassDefinition", e.getSource()) << position;
    }
  }
}

TEST_F(PortableStreamTest, NegativeNameLengthIsRefused) {
  BytesBuilder table;
  table.i32(44).i32(1).i32(36).i32(0).i16(-3).i8(5).i32(1);
  try {
    service_.toObject<Inner>(portableBlob(table));
    FAIL();
  } catch (const exception::KorvaneSerializationException& e) {
    EXPECT_EQ("Invalid field name length in stream: -3", e.getMessage());
  }
}

TEST_F(PortableStreamTest, LyingLengthsOnARegisteredClassAreRefused) {
  Inner value(3);
  Data data = service_.toData(&value);
  Bytes good = *data.toByteArray();
  struct Patch {
    size_t offset;
    int32_t value;
    int width;
  };
  const Patch patches[] = {
      {20, -1, 4},       // end position: negative
      {20, 1 << 30, 4},  // end position: beyond the blob
      {28, 0, 4},        // field slot: not written
      {28, -4, 4},       // field slot: negative
      {28, 35, 4},       // field slot: inside the table head
      {28, 1 << 30, 4},  // field slot: beyond the blob
      {36, -3, 2},       // name length: negative
      {36, 100, 2},      // name length: beyond the blob
  };
  for (const Patch& patch : patches) {
    Bytes bytes = good;
    for (int i = 0; i < patch.width; ++i) {
      bytes[patch.offset + static_cast<size_t>(i)] =
          static_cast<korvane::byte>(static_cast<uint32_t>(patch.value) >> (8 * (patch.width - 1 - i)));
    }
    Data patched(std::unique_ptr<Bytes>(new Bytes(bytes)));
    try {
      service_.toObject<Inner>(patched);
      ADD_FAILURE() << "patch at " << patch.offset << " to " << patch.value;
    } catch (const exception::KorvaneSerializationException&) {
    } catch (const exception::IOException&) {
    }
  }
}

TEST_F(PortableStreamTest, LyingPortableArrayLengthIsRefusedBeforeAllocating) {
  Outer value;
  value.in.reset(new Inner(1));
  value.arr = {Inner(2)};
  Data data = service_.toData(&value);
  // Outer's array length lies at 125 in the golden layout only when "arr" has two elements; find it here.
  Bytes bytes = *data.toByteArray();
  const Bytes marker = BytesBuilder().entry("arr", 10).bytes();
  auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
  ASSERT_NE(bytes.end(), at);
  const size_t lengthOffset = static_cast<size_t>(at - bytes.begin()) + marker.size();
  for (int32_t length : {0x7FFFFFFF, -2, 100000}) {
    Bytes patched = bytes;
    for (int i = 0; i < 4; ++i) {
      patched[lengthOffset + static_cast<size_t>(i)] =
          static_cast<korvane::byte>(static_cast<uint32_t>(length) >> (24 - 8 * i));
    }
    Data lying(std::unique_ptr<Bytes>(new Bytes(patched)));
    expectRefused<Outer>(lying);
    SerializationService fresh(config_);
    try {
      fresh.toObject<Outer>(lying);
      ADD_FAILURE() << length;
    } catch (const exception::KorvaneSerializationException&) {
    } catch (const exception::IOException&) {
    }
  }
}

TEST_F(PortableStreamTest, RawDataSlotZeroMeansNoRawData) {
  // A registered class whose reader asks for raw data the stream does not have.
  class WantsRaw : public Portable {
   public:
    int getFactoryId() const override { return 1; }
    int getClassId() const override { return 3; }
    void writePortable(PortableWriter& writer) const override { writer.writeInt("x", 1); }
    void readPortable(PortableReader& reader) override { reader.getRawDataInput().readInt(); }
  };
  Inner value(3);
  Data data = service_.toData(&value);
  try {
    service_.toObject<WantsRaw>(data);
    FAIL();
  } catch (const exception::KorvaneSerializationException& e) {
    EXPECT_EQ("PortableReader::getRawDataInput", e.getSource());
  }
}

// Node 6/1 whose "next" slot points back at the node's own entry: the class nests itself in a cycle.
Data cyclicNodeBlob() {
  BytesBuilder b;
  b.i32(0).i32(-1).i32(6).i32(1).i32(0);    // header, class version at 16
  b.i32(70).i32(2).i32(40).i32(48).i32(0);  // table at 20: end, count, slot v, slot next, raw
  b.entry("v", 5).i32(1);                   // 40
  b.entry("next", 0).i8(0).i32(6).i32(1);   // 48: present, same class
  // The nested portable's version and table follow; its "next" slot points back at 48.
  b.i32(0).i32(70).i32(2).i32(40).i32(48).i32(0);
  return Data(b.take());
}

TEST_F(PortableStreamTest, CyclicSelfNestingIsRefused) {
  Data data = cyclicNodeBlob();
  EXPECT_THROW(service_.toObject<Node>(data), exception::KorvaneSerializationException);
  // Also when the class is already registered and no definition is rebuilt.
  Node registered;
  service_.toData(&registered);
  EXPECT_THROW(service_.toObject<Node>(data), exception::KorvaneSerializationException);
}

TEST_F(PortableStreamTest, CyclicNestedDefinitionsAreRefused) {
  // Class 1/4 with a portable array "arr" of class 1/5 whose first element's table is the outer table.
  BytesBuilder b;
  b.i32(0).i32(-1).i32(1).i32(4).i32(0);    // header; the version at 16 starts the outer portable
  b.i32(0).i32(1).i32(36).i32(0);           // table at 20: end, count 1, slot -> 36, raw
  b.entry("arr", 10).i32(1).i32(1).i32(5);  // 36
  const int slot = b.size();
  b.i32(16);  // the element begins at the outer version: a cycle
  ASSERT_EQ(54, slot);
  Data data(b.take());
  try {
    service_.toObject<Outer>(data);
    FAIL();
  } catch (const exception::KorvaneSerializationException& e) {
    EXPECT_EQ("PortableContext::readClassDefinition", e.getSource());
  }
}

TEST_F(PortableStreamTest, DeeplyNestedDistinctClassesAreRefused) {
  // Class i nests class i + 1, for more levels than a definition may nest.
  const int levels = PortableContext::kMaxClassDefinitionDepth + 2;
  BytesBuilder b;
  b.i32(0).i32(-1).i32(1).i32(100).i32(0);
  for (int i = 0; i < levels; ++i) {
    const int table = b.size();
    b.i32(0).i32(1).i32(table + 16).i32(0);
    b.entry("p", 0).i8(0).i32(1).i32(101 + i).i32(0);
  }
  Data data(b.take());
  try {
    service_.toObject<Inner>(data);
    FAIL();
  } catch (const exception::KorvaneSerializationException& e) {
    EXPECT_EQ("PortableContext::readClassDefinition", e.getSource());
    EXPECT_EQ("Nested class definitions in stream are deeper than 32 levels", e.getMessage());
  }
}

TEST_F(PortableStreamTest, PortableArrayElementsCannotBeMoreThanTheCallersObjects) {
  Outer value;
  value.in.reset(new Inner(1));
  value.arr = {Inner(2), Inner(3)};
  Data data = service_.toData(&value);
  DataInput in(*data.toByteArray(), 20);
  PortableReaderBase reader(service_.getPortableContext(), in,
                            service_.getPortableContext().lookupClassDefinition(1, 4, 0));
  Inner only;
  std::vector<Portable*> one = {&only};
  EXPECT_THROW(reader.getPortableInstancesArray("arr", one), exception::KorvaneSerializationException);
  Inner a;
  Inner c;
  std::vector<Portable*> two = {&a, &c};
  reader.getPortableInstancesArray("arr", two);
  EXPECT_EQ(2, a.x);
  EXPECT_EQ(3, c.x);
}

// Factory 6, class 2: a binary tree of its own class.
class Pair : public Portable {
 public:
  int getFactoryId() const override { return 6; }
  int getClassId() const override { return 2; }
  void writePortable(PortableWriter& writer) const override {
    writer.writePortable("l", left.get());
    writer.writePortable("r", right.get());
  }
  void readPortable(PortableReader& reader) override {
    left = reader.readPortable<Pair>("l");
    right = reader.readPortable<Pair>("r");
  }
  std::unique_ptr<Pair> left;
  std::unique_ptr<Pair> right;
};

TEST_F(PortableStreamTest, SharedNestedObjectsCannotMultiplyTheWork) {
  // Both fields of every level point at one nested entry, so reading all fields would read 2^60 objects.
  const int levels = 60;
  BytesBuilder b;
  b.i32(0).i32(-1).i32(6).i32(2).i32(0);
  std::vector<int> ends;
  for (int i = 0; i < levels; ++i) {
    const int table = b.size();
    ends.push_back(table);
    b.i32(0).i32(2).i32(table + 20).i32(table + 20).i32(0);
    b.entry("l", 0).i8(i + 1 == levels ? 1 : 0).i32(6).i32(2);
    if (i + 1 < levels) {
      b.i32(0);
    }
  }
  Bytes bytes = b.bytes();
  for (int table : ends) {  // every end position: the blob's end
    const uint32_t end = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) {
      bytes[static_cast<size_t>(table + i)] = static_cast<korvane::byte>(end >> (24 - 8 * i));
    }
  }
  Data data(std::unique_ptr<Bytes>(new Bytes(bytes)));
  // With the class registered, the entries' names are not read, so both slots may share the "l" entry.
  Pair registered;
  service_.toData(&registered);
  try {
    service_.toObject<Pair>(data);
    FAIL();
  } catch (const exception::KorvaneSerializationException& e) {
    EXPECT_EQ("DataInput::enterNestedObject", e.getSource()) << e.what();
  }
}

TEST(MalformedStreamTest, DeepIdentifiedNestingIsBounded) {
  // An identified type that reads a nested object of its own type, over a stream that nests without end.
  class Chain : public IdentifiedDataSerializable {
   public:
    int getFactoryId() const override { return 1; }
    int getClassId() const override { return 1; }
    void writeData(ObjectDataOutput&) const override {}
    void readData(ObjectDataInput& in) override { in.readObject<Chain>(); }
  };
  BytesBuilder b;
  b.i32(0);
  for (int i = 0; i < 1000; ++i) {
    b.i32(-2).i8(1).i32(1).i32(1);
  }
  b.i32(0);
  config::SerializationConfig config;
  SerializationService service(config);
  EXPECT_THROW(service.toObject<Chain>(Data(b.take())), exception::KorvaneSerializationException);
}

}  // namespace
}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
