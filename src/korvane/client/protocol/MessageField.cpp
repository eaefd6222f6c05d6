// The wire forms of the scalar, text, blob and structure field kinds of a ClientMessage.
#include <cstring>

#include "korvane/client/Address.h"
#include "korvane/client/Member.h"
#include "korvane/client/impl/DistributedObjectInfo.h"
#include "korvane/client/map/DataEntryView.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "korvane/client/protocol/codec/AddressCodec.h"
#include "korvane/client/protocol/codec/DataEntryViewCodec.h"
#include "korvane/client/protocol/codec/DistributedObjectInfoCodec.h"
#include "korvane/client/protocol/codec/MemberCodec.h"
#include "korvane/client/protocol/codec/StackTraceElement.h"
#include "korvane/client/protocol/codec/StackTraceElementCodec.h"
#include "korvane/client/serialization/pimpl/Data.h"

namespace korvane {
namespace client {
namespace protocol {

// Turns each field kind into bytes of a ClientMessage and back: size says how many bytes a value
// takes, write puts it at the message's current position and read takes it off again. Scalars,
// strings and blobs are handled here directly, with checkWrite, checkRead or readCount ahead of
// the raw access. Structures mostly pass to their codecs, which set and get their parts on the
// same message. The kinds share that message's buffer and index, so fields must be read in the
// order they were written, and size must agree with what write puts out.
int32_t MessageField<bool>::size(const bool&) { return 1; }

void MessageField<bool>::write(ClientMessage& message, const bool& value) {
  message.checkWrite(1);
  message.writeUint8(value ? 1 : 0);
}

// Any non-zero byte reads as true, although write only ever puts out 1 or 0.
bool MessageField<bool>::read(ClientMessage& message) {
  message.checkRead(1, "bool");
  return message.readUint8() != 0;
}

// Integers travel as their two's complement bits, least significant byte first.
#define KORVANE_INTEGER_FIELD_(Type, width, Unsigned, writeBits, readBits, kind) \
  int32_t MessageField<Type>::size(const Type&) { return width; }                \
  void MessageField<Type>::write(ClientMessage& message, const Type& value) {    \
    message.checkWrite(width);                                                   \
    message.writeBits(static_cast<Unsigned>(value));                             \
  }                                                                              \
  Type MessageField<Type>::read(ClientMessage& message) {                        \
    message.checkRead(width, kind);                                              \
    return static_cast<Type>(message.readBits());                                \
  }

// The cast to the unsigned type of the same width keeps the bits, so an int8_t of -1 goes out as
// FF and an int32_t of -2 as FE FF FF FF. Signed and unsigned kinds of one width therefore look
// alike on the wire, and the reader has to know which one to ask for.
KORVANE_INTEGER_FIELD_(uint8_t, 1, uint8_t, writeUint8, readUint8, "uint8")
KORVANE_INTEGER_FIELD_(int8_t, 1, uint8_t, writeUint8, readUint8, "int8")
KORVANE_INTEGER_FIELD_(int16_t, 2, uint16_t, writeUint16, readUint16, "int16")
KORVANE_INTEGER_FIELD_(uint16_t, 2, uint16_t, writeUint16, readUint16, "uint16")
KORVANE_INTEGER_FIELD_(int32_t, 4, uint32_t, writeUint32, readUint32, "int32")
KORVANE_INTEGER_FIELD_(uint32_t, 4, uint32_t, writeUint32, readUint32, "uint32")
KORVANE_INTEGER_FIELD_(int64_t, 8, uint64_t, writeUint64, readUint64, "int64")
KORVANE_INTEGER_FIELD_(uint64_t, 8, uint64_t, writeUint64, readUint64, "uint64")

#undef KORVANE_INTEGER_FIELD_

int32_t MessageField<std::string>::size(const std::string& value) {
  // A 4-byte length and then the bytes, with no terminator: "abc" takes 4 + 3 = 7 and an empty
  // string takes 4. The length counts bytes, so multi-byte characters count more than once.
  return 4 + static_cast<int32_t>(value.size());
}

void MessageField<std::string>::write(ClientMessage& message, const std::string& value) {
  const int32_t length = static_cast<int32_t>(value.size());
  // Prefix and text are checked as one, ahead of both writes. The sum is taken in 64 bits because
  // adding 4 to a length near the int32 maximum would overflow.
  message.checkWrite(4 + static_cast<int64_t>(length));
  message.writeUint32(static_cast<uint32_t>(length));
  message.writeBytes(value.data(), length);
}

std::string MessageField<std::string>::read(ClientMessage& message) {
  const int32_t length = message.readCount(1, "string");
  // The index already stands past the length prefix here, at the first byte of the text.
  std::string value(reinterpret_cast<const char*>(message.buffer_ + message.index_),
                    static_cast<size_t>(length));
  // Copying straight from the buffer moves nothing, so the index is advanced by hand; otherwise
  // the next field would be read from inside this string.
  message.index_ += length;
  return value;
}

int32_t MessageField<serialization::pimpl::Data>::size(const serialization::pimpl::Data& value) {
  return 4 + static_cast<int32_t>(value.totalSize());
}

void MessageField<serialization::pimpl::Data>::write(ClientMessage& message,
                                                     const serialization::pimpl::Data& value) {
  const int32_t length = static_cast<int32_t>(value.totalSize());
  message.checkWrite(4 + static_cast<int64_t>(length));
  message.writeUint32(static_cast<uint32_t>(length));
  // An empty blob is its zero length alone, so bytes() is asked for only when there is something
  // to copy.
  if (length > 0) {
    message.writeBytes(value.bytes(), length);
  }
}

serialization::pimpl::Data MessageField<serialization::pimpl::Data>::read(ClientMessage& message) {
  const int32_t length = message.readCount(1, "Data");
  // Taken before the index moves on, because both ways of building the Data below need the blob's
  // first byte.
  const byte* start = message.buffer_ + message.index_;
  // A large blob stays in the frame, whose whole buffer it keeps alive; a small one is cheaper copied than
  // shared, and one that is a small part of the buffer is copied so as not to keep the rest alive with it.
  // The buffer, not the frame: a joined message's buffer grew by doubling, up to almost twice its frame.
  std::shared_ptr<const byte> frame;
  // Both tests must pass for sharing. With 10000 bytes allocated, a blob of 5000 passes the second
  // one (2 * 5000 >= 10000) and one of 4999 does not (9998). The doubling is done in 64 bits
  // because a length of 2^30 or more would overflow an int32.
  if (length >= ClientMessage::kShareBlobsFrom &&
      2 * static_cast<int64_t>(length) >= static_cast<int64_t>(message.allocated_)) {
    frame = message.shareBuffer();
  }
  // The index moves before the Data is built, so the message already stands past the blob if the
  // constructor throws.
  message.index_ += length;
  // A blob of 1 to 7 bytes is refused here with IllegalArgumentException.
  if (frame) {
    return serialization::pimpl::Data(std::move(frame), start, static_cast<size_t>(length));
  }
  // The vector holds its own copy of the range, so this Data does not depend on the message's
  // buffer. A length of 0 gives an empty vector.
  return serialization::pimpl::Data(std::vector<byte>(start, start + length));
}

// A structure has no length prefix or type marker of its own. Its size is the plain sum of its
// fields, so the reader must know which kind comes next.
int32_t MessageField<Address>::size(const Address& value) {
  return codec::AddressCodec::calculateDataSize(value);
}

void MessageField<Address>::write(ClientMessage& message, const Address& value) {
  codec::AddressCodec::encode(value, message);
}

Address MessageField<Address>::read(ClientMessage& message) { return codec::AddressCodec::decode(message); }

int32_t MessageField<Member>::size(const Member& value) {
  return codec::MemberCodec::calculateDataSize(value);
}

void MessageField<Member>::write(ClientMessage& message, const Member& value) {
  codec::MemberCodec::encode(value, message);
}

Member MessageField<Member>::read(ClientMessage& message) { return codec::MemberCodec::decode(message); }

int32_t MessageField<map::DataEntryView>::size(const map::DataEntryView& value) {
  return codec::DataEntryViewCodec::calculateDataSize(value);
}

void MessageField<map::DataEntryView>::write(ClientMessage& message, const map::DataEntryView& value) {
  codec::DataEntryViewCodec::encode(value, message);
}

map::DataEntryView MessageField<map::DataEntryView>::read(ClientMessage& message) {
  return codec::DataEntryViewCodec::decode(message);
}

int32_t MessageField<impl::DistributedObjectInfo>::size(const impl::DistributedObjectInfo& value) {
  return codec::DistributedObjectInfoCodec::calculateDataSize(value);
}

void MessageField<impl::DistributedObjectInfo>::write(ClientMessage& message,
                                                      const impl::DistributedObjectInfo& value) {
  codec::DistributedObjectInfoCodec::encode(value, message);
}

impl::DistributedObjectInfo MessageField<impl::DistributedObjectInfo>::read(ClientMessage& message) {
  return codec::DistributedObjectInfoCodec::decode(message);
}

int32_t MessageField<codec::StackTraceElement>::size(const codec::StackTraceElement& value) {
  // The lone 1 is the null marker of the file name, present whether or not there is a name. Class
  // "A", method "run" and no file name take 5 + 7 + 1 + 4 = 17 bytes; a file name "A.c" adds 4 +
  // 3, giving 24.
  return 4 + static_cast<int32_t>(value.getDeclaringClass().size()) + 4 +
         static_cast<int32_t>(value.getMethodName().size()) + 1 +
         (value.hasFileName() ? 4 + static_cast<int32_t>(value.getFileName().size()) : 0) + 4;
}

// The fields are written out here but read back by StackTraceElementCodec::decode, so a change to
// their order or number has to be made in both places and in size.
void MessageField<codec::StackTraceElement>::write(ClientMessage& message,
                                                   const codec::StackTraceElement& value) {
  message.set(value.getDeclaringClass());
  message.set(value.getMethodName());
  // Passing a pointer instead of a string picks the nullable form, which matches the getNullable
  // call in the codec's decode.
  message.set(value.hasFileName() ? &value.getFileName() : static_cast<const std::string*>(nullptr));
  message.set(value.getLineNumber());
}

codec::StackTraceElement MessageField<codec::StackTraceElement>::read(ClientMessage& message) {
  return codec::StackTraceElementCodec::decode(message);
}

}  // namespace protocol
}  // namespace client
}  // namespace korvane
