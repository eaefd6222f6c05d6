// Malformed variants of a reply, for the client's bounds checks.
#ifndef KORVANE_TESTMEMBER_SERVER_MALFORMED_H_
#define KORVANE_TESTMEMBER_SERVER_MALFORMED_H_

#include "member/server/FaultRule.h"
#include "member/wire/Bytes.h"
#include "member/wire/Frame.h"

namespace korvane {
namespace testmember {

// The bytes to write in place of `reply` for the given kind (see Malformed).
Bytes malformedBytes(const Frame& reply, Malformed kind);

// A 22-byte header announcing `frameLength` bytes, without any of them.
Bytes headerBytes(int32_t frameLength, uint8_t flags, uint16_t type, int64_t correlationId);

// `count` first fragments (flags 0x80, type 104) of `payloadSize` bytes each, under the correlation ids
// `firstCorrelationId`, `firstCorrelationId` + 1, ...; none of them is ever finished.
Bytes firstFragments(int count, int64_t firstCorrelationId, size_t payloadSize);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_MALFORMED_H_
