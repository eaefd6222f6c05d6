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

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_MALFORMED_H_
