// Reading a portable written in another class version: every widening the morphing reader allows, every
// stored type it refuses, and the defaults of fields the stream lacks.
#include "korvane/client/serialization/pimpl/MorphingPortableReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "unit/serialization/TestTypes.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {
namespace {

using korvane::testing::PersonV1;
using korvane::testing::PersonV2;

// Factory 9, class 1 in the configured version 0: one field of every numeric type, a boolean and a text.
class StoredFields : public Portable {
 public:
  // These ids match those of StoredFieldsV1 below, which is what lets a blob written here be read
  // into that class; change both together.
  int getFactoryId() const override { return 9; }
  int getClassId() const override { return 1; }
  void writePortable(PortableWriter& writer) const override {
    // 0xFE has the top bit set, so it shows signedness: the byte field widens to 254, while the
    // char field below widens to -2 where char is signed. The widening table expects exactly this
    // pair.
    writer.writeByte("byte", 0xFE);
    writer.writeChar("char", static_cast<char>(0xFE));
    // No two numeric fields hold the same value, so a read that lands on the wrong field gives a
    // wrong number.
    writer.writeShort("short", -3);
    writer.writeInt("int", -4);
    writer.writeLong("long", -5);
    writer.writeFloat("float", 1.5f);
    writer.writeDouble("double", 2.5);
    writer.writeBoolean("boolean", true);
    std::string text("text");
    writer.writeUTF("utf", &text);
  }
  // Stays empty because the blobs of this class are read back as StoredFieldsV1, never as
  // StoredFields.
  void readPortable(PortableReader&) override {}
};

// The same class in local version 1, so its stream is read by the morphing reader; reading runs `probe`.
class StoredFieldsV1 : public VersionedPortable {
 public:
  // Static because toObject creates the object itself, so a test has no instance to hand the
  // callback to. It must be set before the read: calling an empty std::function throws
  // std::bad_function_call.
  static std::function<void(PortableReader&)> probe;
  int getFactoryId() const override { return 9; }
  int getClassId() const override { return 1; }
  int getClassVersion() const override { return 1; }
  void writePortable(PortableWriter&) const override {}
  void readPortable(PortableReader& reader) override { probe(reader); }
};
std::function<void(PortableReader&)> StoredFieldsV1::probe;

// One numeric read of one stored field: the value it gives, or refused as an incompatible change.
struct WideningCase {
  const char* read;
  const char* field;
  // Decides which check runs. In refused rows `value` is not looked at, and the 0 there is filler.
  bool accepted;
  double value;
};

// Runs the read named by a table row and returns the result as double, which holds every value
// used here exactly. A name that matches none of the tests falls through to readShort, so a new
// kind of read needs its own line here.
double readAs(PortableReader& reader, const std::string& read, const char* field) {
  if (read == "readInt") return reader.readInt(field);
  if (read == "readLong") return static_cast<double>(reader.readLong(field));
  if (read == "readFloat") return reader.readFloat(field);
  if (read == "readDouble") return reader.readDouble(field);
  return reader.readShort(field);
}

// A read accepts narrower numbers and its own type, with limits the rows spell out: readFloat
// takes int but not long, readDouble takes all the numeric types, and readShort takes byte but not
// char. Five pairs have no row: readLong and readDouble of "utf", readFloat of "boolean", and
// readShort of "float" and "boolean".
const WideningCase kWideningCases[] = {
    {"readInt", "byte", true, 254},       {"readInt", "char", true, -2},
    {"readInt", "short", true, -3},       {"readInt", "int", true, -4},
    {"readInt", "long", false, 0},        {"readInt", "float", false, 0},
    {"readInt", "double", false, 0},      {"readInt", "boolean", false, 0},
    {"readInt", "utf", false, 0},         {"readLong", "byte", true, 254},
    {"readLong", "char", true, -2},       {"readLong", "short", true, -3},
    {"readLong", "int", true, -4},        {"readLong", "long", true, -5},
    {"readLong", "float", false, 0},      {"readLong", "double", false, 0},
    {"readLong", "boolean", false, 0},    {"readFloat", "byte", true, 254},
    {"readFloat", "char", true, -2},      {"readFloat", "short", true, -3},
    {"readFloat", "int", true, -4},       {"readFloat", "long", false, 0},
    {"readFloat", "float", true, 1.5},    {"readFloat", "double", false, 0},
    {"readFloat", "utf", false, 0},       {"readDouble", "byte", true, 254},
    {"readDouble", "char", true, -2},     {"readDouble", "short", true, -3},
    {"readDouble", "int", true, -4},      {"readDouble", "long", true, -5},
    {"readDouble", "float", true, 1.5},   {"readDouble", "double", true, 2.5},
    {"readDouble", "boolean", false, 0},  {"readShort", "byte", true, 254},
    {"readShort", "char", false, 0},      {"readShort", "short", true, -3},
    {"readShort", "int", false, 0},       {"readShort", "long", false, 0},
    {"readShort", "double", false, 0},    {"readShort", "utf", false, 0},
};

class MorphingPortableReaderTest : public ::testing::Test {
 protected:
  MorphingPortableReaderTest() : service_(config_) {}

  // Writes a StoredFields in version 0 and reads the blob as version 1 of the same class, so the
  // probe runs inside toObject through StoredFieldsV1::readPortable. The reader it receives
  // belongs to that call and must not be kept.
  void readStored(const std::function<void(PortableReader&)>& probe) {
    StoredFields value;
    Data data = service_.toData(&value);
    StoredFieldsV1::probe = probe;
    service_.toObject<StoredFieldsV1>(data);
  }

  // Declared before service_ because members are initialized in declaration order and the service
  // is constructed from this configuration.
  config::SerializationConfig config_;
  SerializationService service_;
};

TEST_F(MorphingPortableReaderTest, WidensNarrowerNumbersAndRefusesTheRest) {
  readStored([](PortableReader& reader) {
    // Confirms that the version difference really selected the morphing reader before the table is
    // run against it.
    EXPECT_FALSE(reader.isDefaultReader());
    for (const WideningCase& c : kWideningCases) {
      // All rows share the same assertions, so the trace names the failing one, for example
      // readInt("byte").
      SCOPED_TRACE(std::string(c.read) + "(\"" + c.field + "\")");
      if (c.accepted) {
        EXPECT_EQ(c.value, readAs(reader, c.read, c.field));
        continue;
      }
      try {
        readAs(reader, c.read, c.field);
        // Reached only when the read did not throw. Unlike FAIL, this does not return from the
        // lambda, so the remaining rows still run.
        ADD_FAILURE() << "no exception";
      } catch (const exception::KorvaneSerializationException& e) {
        // Source and message are both compared, so a serialization exception raised for some other
        // reason does not count as the expected refusal.
        EXPECT_EQ("MorphingPortableReader::*", e.getSource());
        EXPECT_EQ("IncompatibleClassChangeError", e.getMessage());
      }
    }
  });
}

TEST_F(MorphingPortableReaderTest, OtherReadsKeepTheBaseTypeCheck) {
  readStored([](PortableReader& reader) {
    EXPECT_TRUE(reader.readBoolean("boolean"));
    EXPECT_EQ(0xFE, reader.readByte("byte"));
    // The cast is needed where char is signed: readChar then gives -2, which would not equal the
    // plain int 0xFE, 254.
    EXPECT_EQ(static_cast<char>(0xFE), reader.readChar("char"));
    EXPECT_EQ("text", *reader.readUTF("utf"));
    EXPECT_THROW(reader.readBoolean("int"), exception::KorvaneSerializationException);
    // Reads outside the five widening ones need the exact stored type; "int" is not taken as a
    // one-element array further down either.
    EXPECT_THROW(reader.readByte("short"), exception::KorvaneSerializationException);
    EXPECT_THROW(reader.readUTF("int"), exception::KorvaneSerializationException);
    EXPECT_THROW(reader.readIntArray("int"), exception::KorvaneSerializationException);
  });
}

TEST_F(MorphingPortableReaderTest, MissingFieldsReadAsDefaults) {
  readStored([](PortableReader& reader) {
    EXPECT_EQ(0, reader.readInt("missing"));
    EXPECT_EQ(0, reader.readLong("missing"));
    EXPECT_EQ(0.0f, reader.readFloat("missing"));
    EXPECT_EQ(0.0, reader.readDouble("missing"));
    EXPECT_EQ(0, reader.readShort("missing"));
    EXPECT_FALSE(reader.readBoolean("missing"));
    EXPECT_EQ(0, reader.readByte("missing"));
    EXPECT_EQ(0, reader.readChar("missing"));
    // A missing text comes back as an empty string, not as a null pointer, so it can be
    // dereferenced.
    EXPECT_EQ("", *reader.readUTF("missing"));
    // Missing arrays are not empty: each comes back with a single zero element, so a caller that
    // loops over one sees one value.
    EXPECT_EQ(std::vector<korvane::byte>({0}), *reader.readByteArray("missing"));
    EXPECT_EQ(std::vector<char>({0}), *reader.readCharArray("missing"));
    EXPECT_EQ(std::vector<int>({0}), *reader.readIntArray("missing"));
    EXPECT_EQ(std::vector<long>({0}), *reader.readLongArray("missing"));
    EXPECT_EQ(std::vector<double>({0.0}), *reader.readDoubleArray("missing"));
    EXPECT_EQ(std::vector<float>({0.0f}), *reader.readFloatArray("missing"));
    EXPECT_EQ(std::vector<short>({0}), *reader.readShortArray("missing"));
  });
}

TEST_F(MorphingPortableReaderTest, ReadsAnOlderVersionOfTheLocalClass) {
  PersonV1 v1;
  v1.a = 7;
  v1.s = -2;
  // All bits set tells the two types apart after the read: the byte arrives as 255, the char as
  // -1.
  v1.b = 0xFF;
  v1.c = static_cast<char>(0xFF);
  v1.f = 1.5f;
  Data data = service_.toData(&v1);
  // The version is a big-endian int at offsets 16 to 19, so version 1 shows in its last byte.
  EXPECT_EQ(1, data.toByteArray()->at(19));  // class version at offset 16

  // The first pass reads with the service that wrote the blob, the second with one that has not
  // seen PersonV1 and has only the stream to learn the old layout from.
  for (bool freshReader : {false, true}) {
    SerializationService other(config_);
    SerializationService& target = freshReader ? other : service_;
    std::unique_ptr<PersonV2> v2 = target.toObject<PersonV2>(data);
    EXPECT_EQ(7, v2->a);
    EXPECT_EQ(-2, v2->s);
    EXPECT_EQ(255, v2->b);
    EXPECT_EQ(-1, v2->c);
    EXPECT_EQ(1.5, v2->f);
    // This field and the two below are not in the version 1 stream, so they take the defaults,
    // including the one-element array.
    EXPECT_EQ(0, v2->added);
    EXPECT_EQ("", v2->name);
    EXPECT_EQ(std::vector<int>({0}), v2->ints);
    // Reading a version 1 stream leaves the local version of factory 5, class 1 at 2.
    EXPECT_EQ(2, target.getPortableContext().getClassVersion(5, 1));
  }
}

}  // namespace
}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
