// Test helper: table-driven checks that a decoder refuses a reply of another message type and names itself.
#ifndef KORVANE_TESTS_UNIT_PROTOCOL_WRONGREPLYCASES_H_
#define KORVANE_TESTS_UNIT_PROTOCOL_WRONGREPLYCASES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/exception/UnexpectedMessageTypeException.h"
#include "korvane/client/protocol/ClientMessage.h"
#include "unit/protocol/FrameBytes.h"

namespace korvane {
namespace client {
namespace protocol {
namespace testing {

// One decoder fed a reply of type `received` (with one int32 field): it must throw
// UnexpectedMessageTypeException with `source` and the type it `expected`.
struct WrongReplyCase {
  std::string source;
  uint16_t received;
  int expected;
  std::function<void(ClientMessage&)> decode;
};

// Runs every case; a decoder that accepts the reply fails the test with its source.
inline void expectWrongRepliesRefused(const std::vector<WrongReplyCase>& cases) {
  for (const WrongReplyCase& c : cases) {
    std::unique_ptr<ClientMessage> reply = FrameBytes(c.received).int32(0).message();
    try {
      c.decode(*reply);
      ADD_FAILURE() << c.source;
    } catch (const exception::UnexpectedMessageTypeException& e) {
      EXPECT_EQ(c.source, e.getSource());
      EXPECT_EQ(c.received, e.getReceivedType());
      EXPECT_EQ(c.expected, e.getExpectedType());
    }
  }
}

}  // namespace testing
}  // namespace protocol
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_UNIT_PROTOCOL_WRONGREPLYCASES_H_
