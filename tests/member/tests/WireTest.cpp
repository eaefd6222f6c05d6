// The member's own wire code pinned by the protocol's worked examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "member/wire/Frame.h"
#include "member/wire/FrameAssembler.h"
#include "member/wire/Murmur3.h"
#include "member/wire/PayloadReader.h"
#include "member/wire/PayloadWriter.h"
#include "member/wire/Serialized.h"
#include "member/wire/Structures.h"

namespace korvane {
namespace testmember {
namespace {

// Pins the wire format in both directions: frames and payload structures are written out and
// compared with literal bytes, or read back and compared field by field. The later tests build on
// that by cutting frame bytes into pieces for FrameAssembler and by handing flagged fragments to
// FragmentJoiner. Malformed input has to end in MalformedFrame instead of a wait or a partial
// value. The hash and blob tests at the end tie serialized keys to partition ids. The tests share
// no state, so they can run in any order.
Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(FrameTest, EmptyRequestIsTheDocumentedTwentyTwoBytes) {
  Frame f = Frame::make(0x000F, 0, {});
  // The header fields are little-endian: a four-byte length of 22, two single bytes, the type
  // 0x000F as 0F 00, an eight-byte correlation id, the partition id -1 as four FF bytes and a
  // two-byte data offset. With no payload, the length and the data offset are both 22.
  Bytes expected = {22, 0, 0, 0, 1, 0xC0, 0x0F, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 22, 0};
  EXPECT_EQ(f.toBytes(), expected);
}

TEST(FrameTest, HeaderRoundTrips) {
  // The values are picked to catch narrow or unsigned fields: -5 needs its sign kept, and 270 does
  // not fit in one byte. The expected length is 22 header bytes plus 3 of payload, which is 25.
  Frame f = Frame::make(0x0102, -5, {1, 2, 3});
  f.partitionId = 270;
  f.flags = 0x81;
  Bytes b = f.toBytes();
  Frame back = readHeader(b.data());
  EXPECT_EQ(back.frameLength, 25);
  EXPECT_EQ(back.flags, 0x81);
  EXPECT_EQ(back.type, 0x0102);
  EXPECT_EQ(back.correlationId, -5);
  EXPECT_EQ(back.partitionId, 270);
  EXPECT_EQ(back.dataOffset, 22);
}

TEST(FrameTest, FragmentsKeepTheHeaderAndMarkTheEnds) {
  Frame whole = Frame::make(201, 9, Bytes(10, 7));
  whole.flags = kFlagWhole | kFlagEvent;
  // The second argument is the number of parts, not a size limit: ten bytes cut into pieces of at
  // most three would give four frames.
  std::vector<Frame> parts = fragment(whole, 3);
  ASSERT_EQ(parts.size(), 3u);
  // The begin bit 0x80 stays on the first part and the end bit 0x40 on the last, while the event
  // bit 0x01 is carried by all three. That gives 0x81, 0x01 and 0x41.
  EXPECT_EQ(parts[0].flags, 0x81);
  EXPECT_EQ(parts[1].flags, 0x01);
  EXPECT_EQ(parts[2].flags, 0x41);
  size_t total = 0;
  for (const Frame& p : parts) {
    EXPECT_EQ(p.correlationId, 9);
    total += p.payload.size();
  }
  // The sizes must add up to the original ten bytes, so a remainder from dividing ten by three
  // cannot get lost.
  EXPECT_EQ(total, 10u);
}

TEST(StructuresTest, AddressIsSeventeenBytes) {
  PayloadWriter w;
  write(w, Address{"127.0.0.1", 5701});
  // A string is a four-byte little-endian length followed by its characters, and the port follows
  // as four bytes. 5701 is 0x1645, hence 45 16 00 00, and the total is 4 + 9 + 4 = 17.
  Bytes expected = {9, 0, 0, 0, '1', '2', '7', '.', '0', '.', '0', '.', '1', 0x45, 0x16, 0, 0};
  EXPECT_EQ(w.bytes(), expected);
}

TEST(StructuresTest, MemberWithUuidAndNoAttributesIsSixtyTwoBytes) {
  MemberInfo m;
  m.address = Address{"127.0.0.1", 5701};
  m.uuid = std::string(36, 'u');
  PayloadWriter w;
  write(w, m);
  // The address takes 17 of these bytes and the uuid 4 + 36 = 40, which leaves 5 for everything
  // else in a member without attributes.
  ASSERT_EQ(w.bytes().size(), 62u);
  PayloadReader in(w.bytes().data(), w.bytes().size());
  MemberInfo back;
  read(in, back, "member");
  EXPECT_EQ(back.address, m.address);
  EXPECT_EQ(back.uuid, m.uuid);
  EXPECT_TRUE(back.attributes.empty());
  // Nothing may be left over: a reader that consumed less than the writer produced would misplace
  // whatever follows the member in a longer payload.
  EXPECT_EQ(in.remaining(), 0u);
}

TEST(StructuresTest, ErrorPayloadRoundTrips) {
  ErrorInfo e;
  e.errorCode = 25;
  e.className = "C";
  e.message = "M";
  // The file name is the nullable part of a stack frame, so it costs one flag byte on top of its
  // length and character: 6 bytes against 5 for the class and the method.
  e.stackTrace.push_back(StackTraceElement{"K", "m", std::string("F"), 42});
  e.causeErrorCode = -1;
  PayloadWriter w;
  e.encode(w);
  // code 4, class 5, message 6, count 4, frame (5 + 5 + 6 + 4), cause 4, cause class 1
  EXPECT_EQ(w.bytes().size(), 4u + 5 + 6 + 4 + 20 + 4 + 1);
  PayloadReader in(w.bytes().data(), w.bytes().size());
  ErrorInfo back = ErrorInfo::decode(in);
  EXPECT_EQ(back.errorCode, 25);
  EXPECT_EQ(*back.message, "M");
  ASSERT_EQ(back.stackTrace.size(), 1u);
  EXPECT_EQ(*back.stackTrace[0].fileName, "F");
  // The cause class was not set before encoding. It travels as a lone flag byte and has to come
  // back as absent, not as an empty string.
  EXPECT_FALSE(back.causeClassName);
}

TEST(PayloadReaderTest, RefusesWhatRunsPastTheEnd) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // In the first case the length says 5 while 2 bytes remain, and in the second the length reads
  // as -1. The list count FF FF FF 00 is 16777215 in little-endian, far more than the two bytes
  // behind it can hold.
  const Case cases[] = {
      {"string longer than the rest", {5, 0, 0, 0, 'a', 'b'}},
      {"negative string length", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"short int32", {1, 2, 3}},
      {"list count past the end", {0xFF, 0xFF, 0xFF, 0x00, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayloadReader in(c.bytes.data(), c.bytes.size());
    // The case name picks the type that is read: "list" selects a vector, "int32" an integer and
    // anything else a string. Renaming a case can therefore change what it tests.
    if (std::string(c.name).find("list") != std::string::npos) {
      std::vector<int32_t> v;
      EXPECT_THROW(read(in, v, "list"), MalformedFrame);
    } else if (std::string(c.name).find("int32") != std::string::npos) {
      int32_t v;
      EXPECT_THROW(read(in, v, "int"), MalformedFrame);
    } else {
      std::string v;
      EXPECT_THROW(read(in, v, "string"), MalformedFrame);
    }
  }
}

TEST(PayloadReaderTest, NullableReadsAnyNonZeroAsAbsent) {
  // The flag 2 means absent and has no value after it, so the next byte is already the second
  // flag. That one is 0, so a length of 3 and "abc" follow, which uses up all nine bytes.
  Bytes b = {2, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
  PayloadReader in(b.data(), b.size());
  std::optional<std::string> first, second;
  read(in, first, "first");
  read(in, second, "second");
  EXPECT_FALSE(first);
  EXPECT_EQ(*second, "abc");
  EXPECT_NO_THROW(in.expectEnd("x"));
}

TEST(FrameAssemblerTest, PreambleAndFrameInOneSegment) {
  // The argument true makes the assembler expect the three preamble bytes ahead of the first
  // frame. It has to strip them and go on to the frame within the same segment.
  FrameAssembler a(true);
  Bytes b(kPreamble, kPreamble + 3);
  Bytes f = Frame::make(0x000F, 1, {}).toBytes();
  b.insert(b.end(), f.begin(), f.end());
  a.feed(b.data(), b.size());
  std::optional<Frame> got = a.next();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->type, 0x000F);
  EXPECT_FALSE(a.next());
}

TEST(FrameAssemblerTest, FrameSplitTenFortyAndTheRest) {
  FrameAssembler a(false);
  // The frame is 22 + 60 = 82 bytes. The first 10 end inside the header, the next 40 complete the
  // header but only 28 payload bytes, and the last 32 finish it. Until then next() answers empty
  // without losing what was fed.
  Bytes f = Frame::make(0x0101, 3, Bytes(60, 1)).toBytes();
  a.feed(f.data(), 10);
  EXPECT_FALSE(a.next());
  a.feed(f.data() + 10, 40);
  EXPECT_FALSE(a.next());
  a.feed(f.data() + 50, f.size() - 50);
  std::optional<Frame> got = a.next();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->payload.size(), 60u);
}

TEST(FrameAssemblerTest, ALargeFrameFedInPiecesThenTheFrameAfterIt) {
  FrameAssembler a(false);
  Bytes payload(FrameAssembler::kDirectFrom + 1000);
  // Multiplying by 13 gives a pattern that repeats only after 256 bytes. As 7000 is not a multiple
  // of 256, a piece copied to the wrong place shows up in the comparison.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 13);
  Bytes stream = Frame::make(0x0101, 3, payload).toBytes();
  Bytes small = Frame::make(0x000F, 4, Bytes(5, 9)).toBytes();
  // The small frame follows directly, so the bytes fed at the end belong to two frames. The
  // assembler must stop the large one at its own length and keep the rest.
  stream.insert(stream.end(), small.begin(), small.end());
  for (size_t at = 0; at < stream.size(); at += 7000) {
    a.feed(stream.data() + at, std::min<size_t>(7000, stream.size() - at));
    // After this feed at + 7000 bytes have arrived. While that is below the payload size, the
    // frame, which is 22 bytes longer, cannot be complete. Beyond that point next() is not called
    // in the loop, because it could hand out the large frame and the result would be dropped.
    if (at + 7000 < payload.size()) {
      ASSERT_FALSE(a.next());
    }
  }
  std::optional<Frame> large = a.next();
  ASSERT_TRUE(large);
  EXPECT_EQ(payload, large->payload);
  EXPECT_EQ(3, large->correlationId);
  std::optional<Frame> next = a.next();
  ASSERT_TRUE(next);
  EXPECT_EQ(4, next->correlationId);
  EXPECT_EQ(Bytes(5, 9), next->payload);
  EXPECT_FALSE(a.next());
}

TEST(FrameAssemblerTest, RefusesImpossibleHeaders) {
  struct Case {
    const char* name;
    int32_t length;
    uint16_t dataOffset;
    bool preamble;
  };
  const Case cases[] = {{"length below the header", 21, 22, false},
                        {"negative length", -1, 22, false},
                        {"enormous length", 0x7fffffff, 22, false},
                        {"data offset past the length", 30, 40, false},
                        {"wrong preamble", 22, 22, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameAssembler a(c.preamble);
    // The buffer holds 30 bytes, as long as the frame in the data offset case, so that refusal
    // cannot be put down to missing input. The enormous length has to be refused from the header
    // alone instead of being waited for.
    Bytes b(kHeaderSize + 8, 0);
    if (c.preamble) {
      const uint8_t wrong[3] = {'C', 'B', '1'};
      a.feed(wrong, 3);
    }
    writeHeader(b.data(), c.length, 1, 0xC0, 1, 1, -1, c.dataOffset);
    a.feed(b.data(), b.size());
    // The feeds stand outside the expectation, so they must accept the bytes quietly and the
    // refusal must come from next().
    EXPECT_THROW(a.next(), MalformedFrame);
  }
}

TEST(FragmentJoinerTest, JoinsReplacesAndDrops) {
  FragmentJoiner j;
  Frame first = Frame::make(100, 5, {1});
  first.flags = kFlagBegin;
  Frame middle = Frame::make(100, 5, {2});
  middle.flags = 0;
  Frame last = Frame::make(100, 5, {3});
  last.flags = kFlagEnd;
  Frame lone = Frame::make(100, 77, {9});
  lone.flags = kFlagEnd;
  // An end fragment with no begin before it is dropped. The final pending() of 0 also shows that
  // nothing was kept for correlation id 77.
  EXPECT_FALSE(j.add(lone));
  EXPECT_FALSE(j.add(first));
  // A second begin with the same correlation id discards what was gathered so far. The 1 gives way
  // to 4, and the joined payload is 4, 2, 3.
  Frame again = first;
  again.payload = {4};
  EXPECT_FALSE(j.add(again));
  EXPECT_FALSE(j.add(middle));
  std::optional<Frame> whole = j.add(last);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->payload, (Bytes{4, 2, 3}));
  EXPECT_EQ(j.pending(), 0u);
}

TEST(Murmur3Test, PublishedVectors) {
  struct Case {
    std::string key;
    uint32_t seed;
    uint32_t hash;
  };
  // The keys cover four-byte blocks and tails of one, two and three bytes. "Hello, world!" has 13
  // bytes, which makes three blocks and a tail of one.
  const Case cases[] = {{"", 0, 0},
                        {"", 1, 0x514E28B7},
                        {"", 0xffffffff, 0x81F16F39},
                        {std::string("\xff\xff\xff\xff", 4), 0, 0x76293B50},
                        {std::string("\x21\x43\x65\x87", 4), 0, 0xF55B516B},
                        {std::string("\x21\x43\x65", 3), 0, 0x7E4A8634},
                        {std::string("\x21\x43", 2), 0, 0xA0F7B07A},
                        {std::string("\x21", 1), 0, 0x72661CF4},
                        {"Hello, world!", 0x9747b28c, 0x24884CBA}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The cast to unsigned bytes matters for keys with 0xff in them, since a signed char would be
    // sign-extended when widened.
    EXPECT_EQ(murmur3x86_32(reinterpret_cast<const uint8_t*>(c.key.data()), c.key.size(), c.seed), c.hash);
  }
}

TEST(PartitionTest, HashToPartitionId) {
  // INT32_MIN has no positive counterpart in 32 bits, so it is mapped to 0 as a special case; its
  // magnitude would leave 245 when divided by 271. Other negative hashes use their absolute value,
  // and 542 is twice 271.
  EXPECT_EQ(partitionIdForHash(INT32_MIN, 271), 0);
  EXPECT_EQ(partitionIdForHash(-7, 271), 7);
  EXPECT_EQ(partitionIdForHash(542, 271), 0);
  EXPECT_EQ(partitionIdForHash(0, 271), 0);
}

TEST(PartitionTest, StoredHashWordWinsOverThePayload) {
  // A blob starts with a big-endian hash word and a type id, four bytes each. The word here is
  // 0x2A, so the answer is 42 whatever the payload is.
  Bytes b = {0, 0, 0, 0x2A, 0xFF, 0xFF, 0xFF, 0xF9, 1, 2, 3};
  EXPECT_EQ(partitionHash(b), 42);
  // A stored word of -1 is a valid hash as well; only zero means that none is stored.
  b[0] = b[1] = b[2] = b[3] = 0xFF;
  EXPECT_EQ(partitionHash(b), -1);
  Bytes plain = intBlob(5);
  // With a zero hash word the hash is computed, and only over the bytes after the first eight.
  // Including the type id would send the key to a different partition.
  Bytes payload(plain.begin() + 8, plain.end());
  EXPECT_EQ(partitionHash(plain),
            static_cast<int32_t>(murmur3x86_32(payload.data(), payload.size(), kPartitionHashSeed)));
}

TEST(SerializedTest, BlobsAreBigEndianWithTheirTypeIds) {
  // Blobs are big-endian, unlike the frame fields around them. The type ids are negative: FF FF FF
  // F9 is -7 for an int and FF FF FF F5 is -11 for a string.
  EXPECT_EQ(intBlob(1), (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF9, 0, 0, 0, 1}));
  EXPECT_EQ(stringBlob("ab"), (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF5, 0, 0, 0, 2, 'a', 'b'}));
  // Three bytes but two characters, because C3 A9 encodes a single one.
  EXPECT_EQ(utf8CharCount(std::string("a\xC3\xA9")), 2);
  EXPECT_EQ(blobType(longBlob(3)), kTypeLong);
  EXPECT_EQ(str("x").size(), 1u);
}

}  // namespace
}  // namespace testmember
}  // namespace korvane
