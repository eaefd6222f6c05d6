// Portable serialization end to end: golden field tables, nested portables and arrays, raw data, the
// writers' and readers' checks, and class versions in the stream.
#include "korvane/client/serialization/pimpl/PortableSerializer.h"

#include <gtest/gtest.h>

#include <functional>

#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "unit/serialization/TestTypes.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
namespace {

using korvane::testing::Bytes;
using korvane::testing::BytesBuilder;
using korvane::testing::Inner;
using korvane::testing::Node;
using korvane::testing::Outer;
using korvane::testing::Simple;

// Factory 7, class 1: writes int "a" = 5 and UTF "s"; reading runs `probe`.
class Probe : public Portable {
 public:
  // toObject creates the Probe itself, so a test has no object to give the function to. A static
  // member is the way in.
  static std::function<void(PortableReader&)> probe;
  int getFactoryId() const override { return 7; }
  int getClassId() const override { return 1; }
  void writePortable(PortableWriter& writer) const override {
    writer.writeInt("a", 5);
    std::string s("text");
    writer.writeUTF("s", &s);
  }
  void readPortable(PortableReader& reader) override { probe(reader); }
};
std::function<void(PortableReader&)> Probe::probe;

// Factory 8, class 2: each writePortable call runs `script` with the call's number (0 is the dry run).
class Scripted : public Portable {
 public:
  static std::function<void(PortableWriter&, int)> script;
  // Needs a reset to 0 before a service meets the class for the first time. A service that already
  // has a definition of 8/2 makes no dry run, and call 0 is then the real write.
  static int calls;
  int getFactoryId() const override { return 8; }
  int getClassId() const override { return 2; }
  void writePortable(PortableWriter& writer) const override { script(writer, calls++); }
  void readPortable(PortableReader&) override {}
};
std::function<void(PortableWriter&, int)> Scripted::script;
int Scripted::calls = 0;

// A nested portable whose ids are chosen per object.
class Chameleon : public Portable {
 public:
  // The field table is the same whatever the ids are, so a refusal can come from the ids alone.
  Chameleon(int factoryId = 1, int classId = 3) : factoryId_(factoryId), classId_(classId) {}
  int getFactoryId() const override { return factoryId_; }
  int getClassId() const override { return classId_; }
  void writePortable(PortableWriter& writer) const override { writer.writeInt("x", 1); }
  void readPortable(PortableReader&) override {}

 private:
  int factoryId_;
  int classId_;
};

// The class of Simple (factory 1, class 2), reading no field at all.
class Ignoring : public Portable {
 public:
  int getFactoryId() const override { return 1; }
  int getClassId() const override { return 2; }
  void writePortable(PortableWriter&) const override {}
  // Leaves the input wherever the reader stood at the start of the fields, so moving past them is
  // up to the caller of readPortable.
  void readPortable(PortableReader&) override {}
};

// Identified: a nested portable followed by an int.
class Wrapper : public IdentifiedDataSerializable {
 public:
  Wrapper() : after(0) {}
  int getFactoryId() const override { return 3; }
  int getClassId() const override { return 3; }
  void writeData(ObjectDataOutput& out) const override {
    Simple simple(1, "x");
    out.writeObject(&simple);
    out.writeInt(77);
  }
  void readData(ObjectDataInput& in) override {
    // The value is dropped, as just the position it leaves behind matters: the int can be read
    // correctly only if the input now stands behind the last byte of the portable.
    in.readObject<Ignoring>();
    after = in.readInt();
  }
  int after;
};

class PortableSerializerTest : public ::testing::Test {
 protected:
  PortableSerializerTest() : service_(config_) {}

  // Returns a copy, because the Data that gives access to the bytes is gone when the function
  // ends.
  template <typename T>
  Bytes blob(const T& value) {
    Data data = service_.toData(&value);
    return *data.toByteArray();
  }

  // Source and message are compared character for character, including trailing blanks such as the
  // one in "PortableReader::getPosition ". An exception of an unrelated type is not caught here
  // and fails the test. FAIL() returns from this helper alone, so the calling test goes on.
  void expectError(const std::function<void()>& action, const std::string& source,
                   const std::string& message) {
    try {
      action();
      FAIL() << "no exception, expected: " << message;
    } catch (const exception::KorvaneSerializationException& e) {
      EXPECT_EQ(source, e.getSource());
      EXPECT_EQ(message, e.getMessage());
    }
  }

  // Probe functions run inside toObject, while the reader is live. The function is set after
  // toData, which does not call readPortable.
  void readProbe(const std::function<void(PortableReader&)>& probe) {
    Probe value;
    Data data = service_.toData(&value);
    Probe::probe = probe;
    service_.toObject<Probe>(data);
  }

  // config_ is declared first so that it is constructed before service_ is built from it.
  config::SerializationConfig config_;
  SerializationService service_;
};

TEST_F(PortableSerializerTest, SimplePortableHasGoldenFieldTable) {
  Simple value(7, "hi");
  BytesBuilder expected;
  expected.i32(0).i32(-1).i32(1).i32(2).i32(0);    // hash, type, factory, class, version (offset 16)
  // The five header ints fill bytes 0 to 19 and the table's five ints bytes 20 to 39. An entry
  // starts with its name plus three more bytes, so "a" takes 4 + 4 bytes and ends at 48, and "b"
  // takes 4 + 4 + 2 and ends at 58, which is the end position.
  expected.i32(58).i32(2).i32(40).i32(48).i32(0);  // end, count, slot a, slot b, raw slot (offset 36)
  expected.entry("a", 5).i32(7);                   // offset 40
  expected.entry("b", 9).i32(2).text("hi");        // offset 48
  EXPECT_EQ(expected.bytes(), blob(value));
  std::unique_ptr<Simple> back = service_.toObject<Simple>(service_.toData(&value));
  EXPECT_EQ(7, back->a);
  EXPECT_EQ("hi", back->b);
}

TEST_F(PortableSerializerTest, NestedPortablesAndArraysHaveGoldenFieldTable) {
  Outer value;
  value.id = 10;
  value.in.reset(new Inner(20));
  value.arr = {Inner(30), Inner(40)};
  value.ints = {1, 2};
  BytesBuilder e;
  e.i32(0).i32(-1).i32(1).i32(4).i32(0);
  // Five slots make this head 8 ints long, so the first entry is at 20 + 32 = 52. The slots are in
  // field order and hold positions from the start of the whole blob.
  e.i32(220).i32(5).i32(52).i32(61).i32(103).i32(119).i32(201).i32(0);
  e.entry("id", 5).i32(10);                                                                          // 52
  // The entry head takes 5 bytes and the null flag 1, which puts the ids at 67 and 71, the version
  // at 75 and the nested table at 79. That table's own end is 103, where the next field of the
  // outer object begins.
  e.entry("in", 0).i8(0).i32(1).i32(3).i32(0).i32(103).i32(1).i32(95).i32(0).entry("x", 5).i32(20);  // 61
  // An absent portable still has its ids, but no version and no table: 7 + 1 + 8 = 16 bytes.
  e.entry("none", 0).i8(1).i32(1).i32(3);                                                            // 103
  // The length comes before the ids, and after them one position per element. The elements share
  // these ids and repeat just the version and the table.
  e.entry("arr", 10).i32(2).i32(1).i32(3).i32(145).i32(173);                                         // 119
  e.i32(0).i32(173).i32(1).i32(165).i32(0).entry("x", 5).i32(30);                                    // 145
  e.i32(0).i32(201).i32(1).i32(193).i32(0).entry("x", 5).i32(40);                                    // 173
  e.entry("ints", 14).i32(2).i32(1).i32(2);                                                          // 201
  // Checks the hand-made buffer itself, so a slip in the expected layout stops the test before the
  // two blobs are compared.
  ASSERT_EQ(220, e.size());
  EXPECT_EQ(e.bytes(), blob(value));

  std::unique_ptr<Outer> back = service_.toObject<Outer>(service_.toData(&value));
  EXPECT_EQ(10, back->id);
  ASSERT_NE(nullptr, back->in);
  EXPECT_EQ(20, back->in->x);
  EXPECT_TRUE(back->missingSeen);
  EXPECT_EQ(std::vector<Inner>({Inner(30), Inner(40)}), back->arr);
  EXPECT_EQ(std::vector<int>({1, 2}), back->ints);
}

TEST_F(PortableSerializerTest, EntriesFollowWriteOrderAndUnwrittenFieldsKeepSlotZero) {
  Scripted::calls = 0;
  Scripted::script = [](PortableWriter& writer, int call) {
    // The dry run fixes the fields and their slots as a, b, c. The real write then goes in another
    // order and leaves one field out.
    if (call == 0) {
      writer.writeInt("a", 0);
      writer.writeInt("b", 0);
      writer.writeInt("c", 0);
    } else {
      writer.writeInt("b", 2);
      writer.writeInt("a", 1);
    }
  };
  Scripted value;
  BytesBuilder e;
  e.i32(0).i32(-1).i32(8).i32(2).i32(0);
  // Slots follow the dry run and entries follow the real write. The head ends at 20 + 24 = 44, so
  // "b", written first, lies at 44 and "a" at 52. "c" was never written and its slot stays 0.
  e.i32(60).i32(3).i32(52).i32(44).i32(0).i32(0);  // slot a -> 52, slot b -> 44, slot c unwritten
  e.entry("b", 5).i32(2).entry("a", 5).i32(1);
  EXPECT_EQ(e.bytes(), blob(value));
}

TEST_F(PortableSerializerTest, RawDataFollowsTheFields) {
  Scripted::calls = 0;
  Scripted::script = [](PortableWriter& writer, int) {
    writer.writeInt("a", 1);
    writer.getRawDataOutput().writeInt(99);
    // Asking for the raw output a second time must not move the start of the raw data: the raw
    // slot stays 44, the place of the 99, and the 100 simply follows at 48.
    writer.getRawDataOutput().writeInt(100);
  };
  Scripted value;
  BytesBuilder e;
  e.i32(0).i32(-1).i32(8).i32(2).i32(0).i32(52).i32(1).i32(36).i32(44).entry("a", 5).i32(1).i32(99).i32(100);
  EXPECT_EQ(e.bytes(), blob(value));
}

TEST_F(PortableSerializerTest, WriterRefusesMisuse) {
  Scripted value;
  Scripted::calls = 0;
  Scripted::script = [](PortableWriter& writer, int) {
    // Raw data has to come last, since its start is recorded once and everything from there to the
    // end belongs to it.
    writer.getRawDataOutput();
    writer.writeInt("a", 1);
  };
  expectError([&] { service_.toData(&value); }, "PortableWriter::setPosition",
              "Cannot write Portable fields after getRawDataOutput() is called!");

  // service_ may by now hold a definition of 8/2 made from the script above. Each further script
  // gets a service of its own, so that its call 0 really is the dry run.
  SerializationService fresh(config_);
  Scripted::calls = 0;
  Scripted::script = [](PortableWriter& writer, int) {
    writer.writeInt("dup", 1);
    writer.writeInt("dup", 2);
  };
  expectError([&] { fresh.toData(&value); }, "PortableWriter::setPosition",
              "Field 'dup' has already been written!");

  SerializationService third(config_);
  Scripted::calls = 0;
  // The dry run defines a class with the single field "a", and the real write then asks for "b".
  // The expected message wraps the lookup's own error, with the source of that error at its end.
  Scripted::script = [](PortableWriter& writer, int call) { writer.writeInt(call == 0 ? "a" : "b", 1); };
  expectError(
      [&] { third.toData(&value); }, "PortableWriter::setPosition",
      "KorvaneSerializationException( Invalid field name: 'b' for ClassDefinition {class id: 2, factoryId:8, "
      "version: 0}. Error:ExceptionMessage {Field (b) does not exist} at ClassDefinition::getField");
}

TEST_F(PortableSerializerTest, NestedObjectsMustBeOfTheFieldsClass) {
  Scripted value;
  for (int variant = 0; variant < 2; ++variant) {
    // The first variant leaves class 8/2 defined in its service. Reusing that service would skip
    // the dry run, the real write would be call 0 with the matching ids 1/3, and no error would
    // come.
    SerializationService service(config_);
    Scripted::calls = 0;
    Scripted::script = [variant](PortableWriter& writer, int call) {
      // Call 0 binds the field "p" to class 1/3. The real write then differs in exactly one id,
      // first the class (1/9) and then the factory (4/3), so each check is met alone.
      Chameleon nested = call == 0 ? Chameleon(1, 3) : (variant == 0 ? Chameleon(1, 9) : Chameleon(4, 3));
      writer.writePortable("p", &nested);
    };
    expectError(
        [&] { service.toData(&value); }, "DefaultPortableWriter::::checkPortableAttributes",
        variant == 0
            ? "Wrong Portable type! Templated portable types are not supported! Expected class-id: 3, "
              "Actual class-id: 9"
            : "Wrong Portable type! Templated portable types are not supported!  Expected "
              "factory-id: 1, Actual factory-id: 4");
  }
}

TEST_F(PortableSerializerTest, NullValuesAndLongsHaveTheirForms) {
  Scripted::calls = 0;
  Scripted::script = [](PortableWriter& writer, int) {
    writer.writeUTF("s", nullptr);
    writer.writeByteArray("b", nullptr);
    writer.writeLong("l", -1L);
  };
  Scripted value;
  BytesBuilder e;
  e.i32(0).i32(-1).i32(8).i32(2).i32(0).i32(72).i32(3).i32(44).i32(52).i32(60).i32(0);
  // A null string or array is a length of -1 with nothing after it, which keeps it apart from an
  // empty one of length 0. Both entries take 8 bytes; the long takes 4 + 8 and ends at 72.
  e.entry("s", 9).i32(-1).entry("b", 11).i32(-1).entry("l", 6).i64(-1);
  EXPECT_EQ(e.bytes(), blob(value));
}

TEST_F(PortableSerializerTest, DefaultReaderChecksNamesTypesAndRawData) {
  readProbe([this](PortableReader& reader) {
    EXPECT_TRUE(reader.isDefaultReader());
    // "s" is read before "a" although it was written after it: a field is found by name, not by
    // the order of the calls.
    EXPECT_EQ("text", *reader.readUTF("s"));
    EXPECT_EQ(5, reader.readInt("a"));
    expectError([&] { reader.readInt("zz"); }, "PortableReader::getPosition ", "Don't have a field named zz");
    // The type is checked before anything is read, and an int field is not widened to a long.
    expectError([&] { reader.readLong("a"); }, "PortableReader::getPosition ",
                "Field type did not matched for a");
    expectError([&] { reader.getRawDataInput(); }, "PortableReader::getRawDataInput",
                "No raw data was written for this portable");
  });
}

TEST_F(PortableSerializerTest, RawDataReadsBackAndEndsFieldReading) {
  Scripted::calls = 0;
  Scripted::script = [](PortableWriter& writer, int) {
    writer.writeInt("a", 1);
    std::string text("raw");
    writer.getRawDataOutput().writeUTF(&text);
  };
  Scripted value;
  Data data = service_.toData(&value);
  // Byte 20 is where the field table starts, behind hash, type, factory id, class id and version.
  // Slots count from the start of the blob, so the input has to cover all of it and not just the
  // part from 20 on.
  DataInput in(*data.toByteArray(), 20);
  // The definition is there to be looked up because toData has registered it under version 0.
  PortableReader reader(service_.getPortableContext(), in,
                        service_.getPortableContext().lookupClassDefinition(8, 2, 0), true);
  EXPECT_EQ(1, reader.readInt("a"));
  EXPECT_EQ("raw", *reader.getRawDataInput().readUTF());
  expectError([&] { reader.readInt("a"); }, "PortableReader::getPosition ",
              "Cannot read Portable fields after getRawDataInput() is called!");
  const int position = in.position();
  // A repeated call must leave the input where it is. Going back to the start of the raw data
  // would hand out "raw" a second time.
  reader.getRawDataInput();
  EXPECT_EQ(position, in.position());
  reader.end();
  EXPECT_EQ(static_cast<int>(data.totalSize()), in.position());
}

TEST_F(PortableSerializerTest, MovedFromReaderRefusesReads) {
  Simple value(3, "x");
  Data data = service_.toData(&value);
  DataInput in(*data.toByteArray(), 20);
  PortableReader first(service_.getPortableContext(), in,
                       service_.getPortableContext().lookupClassDefinition(1, 2, 0), true);
  PortableReader second(std::move(first));
  // After the move the reading state belongs to `second`. The old reader has to refuse with an
  // exception, and the refused call must not disturb the new one, which still finds "a".
  EXPECT_THROW(first.readInt("a"), exception::IllegalStateException);
  EXPECT_EQ(3, second.readInt("a"));
}

// Ignoring reads none of the fields of Simple, so 77 comes out right only if finishing the
// portable moves the input to the recorded end position. Otherwise readInt would take bytes of the
// field table.
TEST_F(PortableSerializerTest, EndPositionCarriesTheReaderPastAPortable) {
  Wrapper wrapper;
  std::unique_ptr<Wrapper> back = service_.toObject<Wrapper>(service_.toData(&wrapper));
  EXPECT_EQ(77, back->after);
}

TEST_F(PortableSerializerTest, UnknownClassIsRebuiltFromTheStream) {
  Outer value;
  value.id = 1;
  value.in.reset(new Inner(2));
  value.arr = {Inner(3)};
  Data data = service_.toData(&value);
  // A second service stands for a receiver that has no definitions yet and must derive them from
  // the field tables in the bytes.
  SerializationService reader(config_);
  std::unique_ptr<Outer> back = reader.toObject<Outer>(data);
  EXPECT_EQ(2, back->in->x);
  EXPECT_EQ(3, back->arr[0].x);
  // The stream holds an absent nested portable, so its class stays unregistered; the nested one is.
  EXPECT_FALSE(reader.getPortableContext().lookupClassDefinition(1, 4, 0));
  EXPECT_TRUE(reader.getPortableContext().lookupClassDefinition(1, 3, 0));

  // Simple has no nested portable, so its table is complete in itself and the rebuilt definition
  // is kept.
  Simple simple(1, "a");
  Data simpleData = service_.toData(&simple);
  EXPECT_EQ(1, reader.toObject<Simple>(simpleData)->a);
  EXPECT_TRUE(reader.getPortableContext().lookupClassDefinition(1, 2, 0));
}

// The empty array gives the receiving service no element table to learn from. The read must still
// succeed and bring back the fields around it.
TEST_F(PortableSerializerTest, EmptyPortableArrayOfUnknownClassReads) {
  Outer value;
  value.in.reset(new Inner(2));
  Data data = service_.toData(&value);
  SerializationService reader(config_);
  std::unique_ptr<Outer> back = reader.toObject<Outer>(data);
  EXPECT_TRUE(back->arr.empty());
  EXPECT_EQ(2, back->in->x);
}

TEST_F(PortableSerializerTest, SelfNestingClassRoundTrips) {
  Node list;
  Node* tail = &list;
  // Each round fills the current node and hangs a new one behind it, so the values run from 0 to
  // 39 and the last node gets 40 below: 41 nodes in all.
  for (int i = 0; i < 40; ++i) {
    tail->value = i;
    tail->next.reset(new Node());
    tail = tail->next.get();
  }
  tail->value = 40;
  Data data = service_.toData(&list);
  for (SerializationService* target : {&service_}) {
    std::unique_ptr<Node> back = target->toObject<Node>(data);
    int count = 0;
    for (Node* n = back.get(); n; n = n->next.get()) {
      EXPECT_EQ(count, n->value);
      ++count;
    }
    EXPECT_EQ(41, count);
  }
  // This service has to rebuild a definition whose field "next" is of the very class being read.
  // The value compared is that of the head.
  SerializationService fresh(config_);
  EXPECT_EQ(0, fresh.toObject<Node>(data)->value);
}

TEST_F(PortableSerializerTest, ListDeeperThanTheNestingLimitIsRefusedNotOverflowed) {
  Node list;
  Node* tail = &list;
  // Ten links more than the limit, so that the depth is clearly passed while the list stays short
  // enough to write.
  for (int i = 0; i < DataInput::kMaxNestingDepth + 10; ++i) {
    tail->next.reset(new Node());
    tail = tail->next.get();
  }
  // Stands outside the try block because writing such a list has to succeed; the limit is met in
  // reading.
  Data data = service_.toData(&list);
  try {
    service_.toObject<Node>(data);
    FAIL();
  } catch (const exception::KorvaneSerializationException& e) {
    EXPECT_EQ("DataInput::enterNestedObject", e.getSource());
    EXPECT_EQ("Objects in the stream nest deeper than 256 levels", e.getMessage());
  }
}

TEST_F(PortableSerializerTest, StreamVersionMinusOneUsesTheConfiguredVersion) {
  Simple value(4, "z");
  Data data = service_.toData(&value);
  // Bytes 16 to 19 are the version in the header, and four times 0xFF makes it -1. The reader then
  // has to fall back to the configured version, under which Simple was registered when it was
  // written. The patch is made on a copy, as `data` keeps its own bytes.
  std::unique_ptr<Bytes> bytes(new Bytes(*data.toByteArray()));
  (*bytes)[16] = (*bytes)[17] = (*bytes)[18] = (*bytes)[19] = 0xFF;
  Data patched(std::move(bytes));
  EXPECT_EQ(4, service_.toObject<Simple>(patched)->a);
}

TEST_F(PortableSerializerTest, LocalVersionZeroIsNotRecorded) {
  Simple value(1, "a");
  service_.toObject<Simple>(service_.toData(&value));
  // -1 is the answer for a class without a recorded version, so reading a class whose local
  // version is 0 leaves no entry behind.
  EXPECT_EQ(-1, service_.getPortableContext().getClassVersion(1, 2));
}

TEST_F(PortableSerializerTest, FieldCountMismatchIsIllegalState) {
  Simple value(1, "a");
  // Ints are written with the highest byte first, so byte 27 is the lowest of the count at 24 and
  // the patch turns 2 into 3. The definition known to service_ has 2 fields.
  std::unique_ptr<Bytes> bytes(new Bytes(blob(value)));
  (*bytes)[27] = 3;  // field count at offset 24
  Data patched(std::move(bytes));
  try {
    service_.toObject<Simple>(patched);
    FAIL();
  } catch (const exception::IllegalStateException& e) {
    EXPECT_EQ("[DefaultPortableReader::DefaultPortableReader]", e.getSource());
    EXPECT_EQ("Field count[3] in stream does not match 2", e.getMessage());
  }
}

TEST_F(PortableSerializerTest, StreamEndingAfterTheVersion) {
  Simple value(1, "a");
  Bytes full = blob(value);
  // Keeps the 20 header bytes and drops the whole field table.
  Data cut(std::unique_ptr<Bytes>(new Bytes(full.begin(), full.begin() + 20)));
  try {
    // service_ knows the class, so the first thing missing is met while the reader is being set
    // up, and the shortage is reported inside a serialization exception.
    service_.toObject<Simple>(cut);
    FAIL();
  } catch (const exception::KorvaneSerializationException& e) {
    EXPECT_EQ("[DefaultPortableReader::DefaultPortableReader]", e.getSource());
    EXPECT_EQ(
        "ExceptionMessage {Not enough bytes in internal buffer. Available:0 bytes but needed 1 bytes} at "
        "DataInput::checkBoundary",
        e.getMessage());
  }
  // Without a definition the table has to be read to rebuild the class, before any reader exists.
  // There the IOException comes through as it is.
  SerializationService fresh(config_);
  EXPECT_THROW(fresh.toObject<Simple>(cut), exception::IOException);
}

TEST_F(PortableSerializerTest, NestedPortableIdsAreChecked) {
  Outer value;
  value.in.reset(new Inner(2));
  // The patch hits byte 70, the lowest of the id at 67 to 70, and turns 1 into 4 without moving
  // anything else.
  std::unique_ptr<Bytes> bytes(new Bytes(blob(value)));
  // The nested factory id of "in" lies at 67 (see the golden table); make it 4.
  (*bytes)[70] = 4;
  Data patched(std::move(bytes));
  expectError([&] { service_.toObject<Outer>(patched); }, "DefaultPortableReader::checkFactoryAndClass ",
              "Invalid factoryId! Expected: 1, Current: 4");
}

}  // namespace
}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
