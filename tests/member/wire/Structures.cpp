// Field forms of the payload structures.
#include "member/wire/Structures.h"

namespace korvane {
namespace testmember {

// The caller's field name is handed on to each part, so host and port are both read under the one
// name. The order of the reads is the wire order and has to stay that of the matching write.
void read(PayloadReader& in, Address& v, const char* field) {
  read(in, v.host, field);
  read(in, v.port, field);
}

void write(PayloadWriter& out, const Address& v) {
  write(out, v.host);
  write(out, v.port);
}

// The smallest form is 17 bytes, the value MinWireSize gives: 8 for the address, 4 for an empty
// uuid's length, 1 for the flag and 4 for a zero attribute count. A field added here changes that
// sum.
void read(PayloadReader& in, MemberInfo& v, const char* field) {
  read(in, v.address, field);
  read(in, v.uuid, field);
  read(in, v.liteMember, field);
  read(in, v.attributes, field);
}

void write(PayloadWriter& out, const MemberInfo& v) {
  write(out, v.address);
  write(out, v.uuid);
  write(out, v.liteMember);
  write(out, v.attributes);
}

void read(PayloadReader& in, EntryView& v, const char* field) {
  read(in, v.key, field);
  read(in, v.value, field);
  // This list is the wire order and must match the one in write. All ten are int64, so two swapped
  // names would still consume the right 80 bytes and only mix up the values.
  for (int64_t* p : {&v.cost, &v.creationTime, &v.expirationTime, &v.hits, &v.lastAccessTime,
                     &v.lastStoredTime, &v.lastUpdateTime, &v.version, &v.evictionCriteriaNumber, &v.ttl}) {
    read(in, *p, field);
  }
}

void write(PayloadWriter& out, const EntryView& v) {
  write(out, v.key);
  write(out, v.value);
  for (int64_t x : {v.cost, v.creationTime, v.expirationTime, v.hits, v.lastAccessTime, v.lastStoredTime,
                    v.lastUpdateTime, v.version, v.evictionCriteriaNumber, v.ttl}) {
    write(out, x);
  }
}

void read(PayloadReader& in, DistributedObjectInfo& v, const char* field) {
  read(in, v.serviceName, field);
  read(in, v.name, field);
}

void write(PayloadWriter& out, const DistributedObjectInfo& v) {
  write(out, v.serviceName);
  write(out, v.name);
}

void read(PayloadReader& in, StackTraceElement& v, const char* field) {
  read(in, v.declaringClass, field);
  read(in, v.methodName, field);
  read(in, v.fileName, field);
  read(in, v.lineNumber, field);
}

void write(PayloadWriter& out, const StackTraceElement& v) {
  write(out, v.declaringClass);
  write(out, v.methodName);
  write(out, v.fileName);
  write(out, v.lineNumber);
}

// Unlike the reads above, each field is read under its own name. The sequence must mirror encode,
// since no tags in these calls tell one field from the next.
ErrorInfo ErrorInfo::decode(PayloadReader& in) {
  ErrorInfo e;
  read(in, e.errorCode, "errorCode");
  read(in, e.className, "className");
  read(in, e.message, "message");
  read(in, e.stackTrace, "stackTrace");
  read(in, e.causeErrorCode, "causeErrorCode");
  read(in, e.causeClassName, "causeClassName");
  return e;
}

void ErrorInfo::encode(PayloadWriter& out) const {
  write(out, errorCode);
  write(out, className);
  write(out, message);
  write(out, stackTrace);
  write(out, causeErrorCode);
  write(out, causeClassName);
}

}  // namespace testmember
}  // namespace korvane
