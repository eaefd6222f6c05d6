// The structures that travel inside payloads (address, member, entry view, object info, stack frame, error)
// and their field forms.
#ifndef KORVANE_TESTMEMBER_WIRE_STRUCTURES_H_
#define KORVANE_TESTMEMBER_WIRE_STRUCTURES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "member/wire/Bytes.h"
#include "member/wire/PayloadReader.h"
#include "member/wire/PayloadWriter.h"

namespace korvane {
namespace testmember {

// host string, int32 port.
struct Address {
  std::string host;
  int32_t port = 0;

  bool operator==(const Address& o) const { return host == o.host && port == o.port; }
  bool operator!=(const Address& o) const { return !(*this == o); }
  // "host:port", for logs and test messages.
  std::string text() const { return host + ":" + std::to_string(port); }
};

// Address, uuid string, bool lite, int32 count, then count (key, value) strings.
struct MemberInfo {
  Address address;
  std::string uuid;
  bool liteMember = false;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// key Data, value Data, then ten int64 statistics.
struct EntryView {
  Bytes key;
  Bytes value;
  int64_t cost = 0;
  int64_t creationTime = 0;
  int64_t expirationTime = 0;
  int64_t hits = 0;
  int64_t lastAccessTime = 0;
  int64_t lastStoredTime = 0;
  int64_t lastUpdateTime = 0;
  int64_t version = 0;
  int64_t evictionCriteriaNumber = 0;
  int64_t ttl = 0;
};

// service name string, then object name string.
struct DistributedObjectInfo {
  std::string serviceName;
  std::string name;
};

// declaring class, method name, nullable file name, int32 line.
struct StackTraceElement {
  std::string declaringClass;
  std::string methodName;
  std::optional<std::string> fileName;
  int32_t lineNumber = 0;
};

// Payload of the error reply 109: code, class name, nullable message, stack trace, cause code, nullable cause
// class name.
struct ErrorInfo {
  static constexpr uint16_t kType = 109;

  int32_t errorCode = 0;
  std::string className;
  std::optional<std::string> message;
  std::vector<StackTraceElement> stackTrace;
  int32_t causeErrorCode = -1;
  std::optional<std::string> causeClassName;

  static ErrorInfo decode(PayloadReader& in);
  void encode(PayloadWriter& out) const;
};

template <>
struct MinWireSize<Address> {
  static constexpr size_t kValue = 8;
};
template <>
struct MinWireSize<MemberInfo> {
  static constexpr size_t kValue = 17;
};
template <>
struct MinWireSize<EntryView> {
  static constexpr size_t kValue = 88;
};
template <>
struct MinWireSize<DistributedObjectInfo> {
  static constexpr size_t kValue = 8;
};
template <>
struct MinWireSize<StackTraceElement> {
  static constexpr size_t kValue = 13;
};

void read(PayloadReader& in, Address& v, const char* field);
void read(PayloadReader& in, MemberInfo& v, const char* field);
void read(PayloadReader& in, EntryView& v, const char* field);
void read(PayloadReader& in, DistributedObjectInfo& v, const char* field);
void read(PayloadReader& in, StackTraceElement& v, const char* field);
void write(PayloadWriter& out, const Address& v);
void write(PayloadWriter& out, const MemberInfo& v);
void write(PayloadWriter& out, const EntryView& v);
void write(PayloadWriter& out, const DistributedObjectInfo& v);
void write(PayloadWriter& out, const StackTraceElement& v);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_WIRE_STRUCTURES_H_
