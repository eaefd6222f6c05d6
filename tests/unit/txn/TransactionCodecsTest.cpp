// The transaction codecs: golden frames and reply decoding.
#include <gtest/gtest.h>

#include <memory>

#include "korvane/client/exception/UnexpectedMessageTypeException.h"
#include "korvane/client/protocol/codec/TransactionCommitCodec.h"
#include "korvane/client/protocol/codec/TransactionCreateCodec.h"
#include "korvane/client/protocol/codec/TransactionRollbackCodec.h"
#include "unit/protocol/FrameBytes.h"

namespace korvane {
namespace client {
namespace protocol {
namespace codec {
namespace {

using testing::FrameBytes;
using testing::frameOf;

// Compares the transaction requests with expected frames and decodes the reply to create. Some
// expected fields are spelled out as raw bytes, which fixes the little-endian layout independently
// of the FrameBytes helpers; other frames use those helpers. Create sends an int64 time-out, two
// int32 values and an int64 thread id, whereas commit and rollback send the transaction id and the
// thread id.
TEST(TransactionCodecsTest, CreateCarriesTimeOutDurabilityTypeAndThread) {
  std::unique_ptr<ClientMessage> create = TransactionCreateCodec::RequestParameters::encode(120000, 1, 1, 5);
  // 22 + 8 + 4 + 4 + 8.
  EXPECT_EQ(46, create->getFrameLength());
  EXPECT_EQ(46, TransactionCreateCodec::RequestParameters::calculateDataSize(120000, 1, 1, 5));
  // 120000 is 0x01d4c0, so its lowest byte, c0, comes first.
  EXPECT_EQ(FrameBytes(0x1702)
                .raw({0xc0, 0xd4, 0x01, 0, 0, 0, 0, 0})
                .raw({1, 0, 0, 0})
                .raw({1, 0, 0, 0})
                .raw({5, 0, 0, 0, 0, 0, 0, 0})
                .bytes(),
            frameOf(*create));
  EXPECT_FALSE(create->isRetryable());
  // A time-out whose milliseconds pass 32 bits travels whole.
  EXPECT_EQ(
      FrameBytes(0x1702).int64(int64_t(2147483647) * 1000).int32(1).int32(2).int64(-3).bytes(),
      frameOf(*TransactionCreateCodec::RequestParameters::encode(int64_t(2147483647) * 1000, 1, 2, -3)));
}

// The length is 22 + (4 + 2) + 8 = 36. Commit spells out the string field by hand, a four-byte
// length and then the characters 't' and '1'; rollback builds the same field with string().
TEST(TransactionCodecsTest, CommitAndRollbackCarryIdAndThread) {
  std::unique_ptr<ClientMessage> commit = TransactionCommitCodec::RequestParameters::encode("t1", 5);
  EXPECT_EQ(36, commit->getFrameLength());
  EXPECT_EQ(FrameBytes(0x1701).raw({2, 0, 0, 0, 0x74, 0x31}).int64(5).bytes(), frameOf(*commit));
  EXPECT_FALSE(commit->isRetryable());
  std::unique_ptr<ClientMessage> rollback = TransactionRollbackCodec::RequestParameters::encode("t1", 5);
  EXPECT_EQ(FrameBytes(0x1703).string("t1").int64(5).bytes(), frameOf(*rollback));
  EXPECT_FALSE(rollback->isRetryable());
}

TEST(TransactionCodecsTest, CreateReplyIsTheTransactionId) {
  std::unique_ptr<ClientMessage> reply = FrameBytes(104).string("txn-9").message();
  EXPECT_EQ("txn-9", TransactionCreateCodec::ResponseParameters::decode(*reply).response);
  // This frame has no body at all, so the type has to be checked before the id is read.
  std::unique_ptr<ClientMessage> wrong = FrameBytes(100).message();
  try {
    TransactionCreateCodec::ResponseParameters::decode(*wrong);
    // FAIL returns from the test and throws nothing, so the handler below cannot swallow it.
    FAIL();
  } catch (const exception::UnexpectedMessageTypeException& e) {
    EXPECT_EQ("TransactionCreateCodec::ResponseParameters::decode", e.getSource());
    EXPECT_EQ(100, e.getReceivedType());
    EXPECT_EQ(104, e.getExpectedType());
  }
}

}  // namespace
}  // namespace codec
}  // namespace protocol
}  // namespace client
}  // namespace korvane
