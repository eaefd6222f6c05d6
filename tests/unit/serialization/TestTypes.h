// Test helper: sample identified and portable types, and a builder of expected big-endian bytes.
#ifndef KORVANE_TESTS_UNIT_SERIALIZATION_TESTTYPES_H_
#define KORVANE_TESTS_UNIT_SERIALIZATION_TESTTYPES_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/serialization/IdentifiedDataSerializable.h"
#include "korvane/client/serialization/ObjectDataInput.h"
#include "korvane/client/serialization/ObjectDataOutput.h"
#include "korvane/client/serialization/Portable.h"
#include "korvane/client/serialization/PortableReader.h"
#include "korvane/client/serialization/PortableWriter.h"
#include "korvane/client/serialization/VersionedPortable.h"
#include "korvane/util/Byte.h"

namespace korvane {
namespace testing {

typedef std::vector<korvane::byte> Bytes;

// Appends big-endian values, so that expected blobs read as their layout.
class BytesBuilder {
 public:
  // Keeps only the low eight bits of v, so 0xAB, 0x1AB and -85 append the same byte. The wider
  // methods rely on this and do not mask their shifted values.
  BytesBuilder& i8(int v) {
    bytes_.push_back(static_cast<korvane::byte>(v));
    return *this;
  }
  // For example, -2 appends FF FE: -2 >> 8 is -1, whose low byte is FF, and the low byte of -2 is
  // FE.
  BytesBuilder& i16(int v) { return i8(v >> 8).i8(v); }
  BytesBuilder& i32(int32_t v) {
    // The unsigned copy makes the right shifts bring in zeros, with no dependence on how a
    // negative value is shifted.
    uint32_t u = static_cast<uint32_t>(v);
    return i8(static_cast<int>(u >> 24))
        .i8(static_cast<int>(u >> 16))
        .i8(static_cast<int>(u >> 8))
        .i8(static_cast<int>(u));
  }
  // The high half goes first, so -2 appends FF FF FF FF and then FF FF FF FE.
  BytesBuilder& i64(int64_t v) {
    uint64_t u = static_cast<uint64_t>(v);
    return i32(static_cast<int32_t>(u >> 32)).i32(static_cast<int32_t>(u));
  }
  // Appends the characters alone, with no length or terminator. A caller writes the length first
  // where the format has one, as in i32(2).text("ab").
  BytesBuilder& text(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  // A portable field entry head: int16 name length, name, type byte.
  BytesBuilder& entry(const std::string& name, int type) {
    // The name "ab" with type 7 gives 00 02 61 62 07, five bytes in all. The length is an int16,
    // so a name has to stay within 32767 characters.
    return i16(static_cast<int>(name.size())).text(name).i8(type);
  }
  int size() const { return static_cast<int>(bytes_.size()); }
  const Bytes& bytes() const { return bytes_; }
  // Despite the name, this hands out a copy and leaves the builder unchanged, so it can be
  // extended or taken again. The caller owns the returned vector.
  std::unique_ptr<Bytes> take() const { return std::unique_ptr<Bytes>(new Bytes(bytes_)); }

 private:
  Bytes bytes_;
};

// Factory 1, class 2; writes one int.
class Identified : public client::serialization::IdentifiedDataSerializable {
 public:
  // The default arguments allow construction without a value. Other factory or class ids can be
  // passed in, but writeData does not write them, so an instance that is read into keeps the ids
  // it was constructed with.
  explicit Identified(int value = 0, int factoryId = 1, int classId = 2)
      : value(value), factoryId_(factoryId), classId_(classId) {}
  int getFactoryId() const override { return factoryId_; }
  int getClassId() const override { return classId_; }
  void writeData(client::serialization::ObjectDataOutput& out) const override { out.writeInt(value); }
  void readData(client::serialization::ObjectDataInput& in) override { value = in.readInt(); }

  int value;

 private:
  int factoryId_;
  int classId_;
};

// Factory 1, class 2: int "a", then UTF "b".
class Simple : public client::serialization::Portable {
 public:
  Simple() : a(0) {}
  Simple(int a, const std::string& b) : a(a), b(b) {}
  int getFactoryId() const override { return 1; }
  int getClassId() const override { return 2; }
  void writePortable(client::serialization::PortableWriter& writer) const override {
    writer.writeInt("a", a);
    writer.writeUTF("b", &b);
  }
  void readPortable(client::serialization::PortableReader& reader) override {
    // Reads "b" before "a", the reverse of the write order, so a round trip succeeds only if
    // fields are found by name and not by position.
    std::unique_ptr<std::string> value = reader.readUTF("b");
    // A null string becomes the marker "<null>", which a test can tell apart from an empty string.
    b = value ? *value : "<null>";
    a = reader.readInt("a");
  }

  int a;
  std::string b;
};

// Factory 1, class 3: int "x".
class Inner : public client::serialization::Portable {
 public:
  explicit Inner(int x = 0) : x(x) {}
  int getFactoryId() const override { return 1; }
  int getClassId() const override { return 3; }
  void writePortable(client::serialization::PortableWriter& writer) const override {
    writer.writeInt("x", x);
  }
  void readPortable(client::serialization::PortableReader& reader) override { x = reader.readInt("x"); }
  bool operator==(const Inner& other) const { return x == other.x; }

  int x;
};

// Factory 1, class 4: int "id", Inner "in", absent Inner "none", Inner array "arr", int array "ints".
class Outer : public client::serialization::Portable {
 public:
  // missingSeen starts as false, so true after a read shows that "none" really came back as null.
  Outer() : id(0), missingSeen(false) {}
  int getFactoryId() const override { return 1; }
  int getClassId() const override { return 4; }
  void writePortable(client::serialization::PortableWriter& writer) const override {
    writer.writeInt("id", id);
    // Passes a borrowed pointer, which is null while in is unset; ownership stays with this
    // object.
    writer.writePortable("in", in.get());
    // There is no value to deduce the class from, so Inner has to be named explicitly.
    writer.writeNullPortable<Inner>("none");
    writer.writePortableArray("arr", arr);
    writer.writeIntArray("ints", &ints);
  }
  void readPortable(client::serialization::PortableReader& reader) override {
    // The fields are read in exactly the reverse of the order in which they were written, across
    // nested portables and arrays, so each lookup must find its own position without help from the
    // one before.
    std::unique_ptr<std::vector<int> > values = reader.readIntArray("ints");
    // A null array and an empty one both end up as an empty vector here, so ints cannot tell them
    // apart.
    ints = values ? *values : std::vector<int>();
    arr = reader.readPortableArray<Inner>("arr");
    missingSeen = !reader.readPortable<Inner>("none");
    in = reader.readPortable<Inner>("in");
    id = reader.readInt("id");
  }

  int id;
  std::unique_ptr<Inner> in;
  std::vector<Inner> arr;
  std::vector<int> ints;
  bool missingSeen;
};

// Factory 5, class 1 in class version `kVersion` 1: int "a", short "s", byte "b", char "c", float "f".
class PersonV1 : public client::serialization::VersionedPortable {
 public:
  PersonV1() : a(0), s(0), b(0), c(0), f(0) {}
  int getFactoryId() const override { return 5; }
  int getClassId() const override { return 1; }
  int getClassVersion() const override { return 1; }
  void writePortable(client::serialization::PortableWriter& writer) const override {
    writer.writeInt("a", a);
    writer.writeShort("s", s);
    writer.writeByte("b", b);
    writer.writeChar("c", c);
    writer.writeFloat("f", f);
  }
  void readPortable(client::serialization::PortableReader& reader) override {
    a = reader.readInt("a");
    s = reader.readShort("s");
    b = reader.readByte("b");
    c = reader.readChar("c");
    f = reader.readFloat("f");
  }

  int a;
  short s;
  korvane::byte b;
  char c;
  float f;
};

// The same class in version 2: reads the old fields widened, and a field version 1 lacks.
class PersonV2 : public client::serialization::VersionedPortable {
 public:
  // The starting values -1 and "unset" differ from 0 and "<null>", so a test can see whether
  // readPortable assigned a field that the data lacks.
  PersonV2() : a(-1), s(-1), b(-1), c(-1), f(-1), added(-1), name("unset") {}
  int getFactoryId() const override { return 5; }
  int getClassId() const override { return 1; }
  int getClassVersion() const override { return 2; }
  // Writes neither "name" nor "ints", although readPortable asks for both, so those two are absent
  // even from data written by this version.
  void writePortable(client::serialization::PortableWriter& writer) const override {
    writer.writeLong("a", a);
    writer.writeInt("s", s);
    // The field is stored as an int although the member is a long, so a value outside the int
    // range would not survive a round trip.
    writer.writeInt("b", static_cast<int>(b));
    writer.writeInt("c", static_cast<int>(c));
    writer.writeDouble("f", f);
    writer.writeInt("added", added);
  }
  void readPortable(client::serialization::PortableReader& reader) override {
    // Compared with the types PersonV1 writes, int is read as long, short as int, byte as long,
    // char as int and float as double. The field names must match those of PersonV1 for this to
    // work.
    a = reader.readLong("a");
    s = reader.readInt("s");
    b = reader.readLong("b");
    c = reader.readInt("c");
    f = reader.readDouble("f");
    added = reader.readInt("added");
    std::unique_ptr<std::string> text = reader.readUTF("name");
    name = text ? *text : "<null>";
    std::unique_ptr<std::vector<int> > values = reader.readIntArray("ints");
    ints = values ? *values : std::vector<int>();
  }

  long a;
  int s;
  long b;
  int c;
  double f;
  int added;
  std::string name;
  std::vector<int> ints;
};

// Factory 6, class 1: a linked list, nesting its own class.
class Node : public client::serialization::Portable {
 public:
  Node() : value(0) {}
  int getFactoryId() const override { return 6; }
  int getClassId() const override { return 1; }
  void writePortable(client::serialization::PortableWriter& writer) const override {
    writer.writeInt("v", value);
    // Writing the next node calls this method again for that node, so the recursion is as deep as
    // the list is long and ends at the tail, where next is null.
    writer.writePortable("next", next.get());
  }
  void readPortable(client::serialization::PortableReader& reader) override {
    value = reader.readInt("v");
    // A null field leaves next empty, which ends the recursion on the reading side.
    next = reader.readPortable<Node>("next");
  }

  int value;
  std::unique_ptr<Node> next;
};

}  // namespace testing
}  // namespace korvane

#endif  // KORVANE_TESTS_UNIT_SERIALIZATION_TESTTYPES_H_
