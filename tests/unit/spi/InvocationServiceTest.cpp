// The invocation service: which errors are resent, and replies that cannot be read, read by a connection's
// read handler from a socket pair into the service, without members.
#include "korvane/client/spi/InvocationService.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/protocol/codec/ClientGetDistributedObjectsCodec.h"
#include "unit/protocol/FrameBytes.h"
#include "unit/spi/OfflineInvocation.h"

namespace korvane {
namespace client {
namespace spi {
namespace {

using namespace exception;

// Covers the classification by type: each exception is built locally and passed straight in, with
// no call or connection involved. Timeouts, illegal arguments or states, null pointers and the
// plain IException are final, while I/O, membership, migration and inactive-instance errors may be
// sent again.
TEST(InvocationServiceTest, OnlyTryElsewhereErrorsAreResent) {
  EXPECT_TRUE(InvocationService::isRetryableError(IOException("s", "m")));
  EXPECT_TRUE(InvocationService::isRetryableError(TargetNotMemberException("s", "m", 56, -1)));
  EXPECT_TRUE(InvocationService::isRetryableError(WrongTargetException("s", "m", 66, -1)));
  EXPECT_TRUE(InvocationService::isRetryableError(PartitionMigratingException("s", "m", 41, -1)));
  EXPECT_TRUE(InvocationService::isRetryableError(TargetDisconnectedException("s", "m", 55, -1)));
  EXPECT_TRUE(InvocationService::isRetryableError(MemberLeftException("s", "m", 35, -1)));
  EXPECT_TRUE(InvocationService::isRetryableError(RetryableKorvaneException("s", "m", 49, -1)));
  EXPECT_TRUE(InvocationService::isRetryableError(RetryableIOException("s", "m", 50, -1)));
  EXPECT_TRUE(InvocationService::isRetryableError(KorvaneInstanceNotActiveException("s")));

  EXPECT_FALSE(InvocationService::isRetryableError(IllegalStateException("s", "m", 29, -1)));
  EXPECT_FALSE(InvocationService::isRetryableError(IllegalArgumentException("s", "m", 25, -1)));
  EXPECT_FALSE(InvocationService::isRetryableError(TimeoutException("s", "m", 57, -1)));
  EXPECT_FALSE(InvocationService::isRetryableError(NullPointerException("s", "m", 39, -1)));
  EXPECT_FALSE(InvocationService::isRetryableError(IException("s", "m")));
}

using protocol::testing::FrameBytes;

// Counts the events it is handed.
class CountingHandler : public client::impl::BaseEventHandler {
 public:
  void handle(std::unique_ptr<protocol::ClientMessage>) override { ++events; }
  int events = 0;
};

// The outcome of a completed call: "reply" or the text of its exception.
std::string outcomeOf(connection::CallPromise& promise) {
  // The IOException handler has to stand before the one for IException, or the more general
  // handler would take both and the malformed cases would come out as "other: ". A null message
  // gives "empty", which matches none of the expected outcomes.
  try {
    return promise.getFuture().get(1) ? "reply" : "empty";
  } catch (IOException& e) {
    return "IOException: " + e.getMessage();
  } catch (IException& e) {
    return std::string("other: ") + e.what();
  }
}

TEST(InvocationServiceTest, AReplyThatCannotBeReadFailsItsOwnCallOnce) {
  struct Case {
    const char* name;
    bool withHandler;
    // A function of the id, because the correlation id is known only once the call has been filed,
    // and the reply must carry it to find its call.
    std::function<protocol::Bytes(int64_t id)> reply;
    const char* outcome;  // the start of the outcome's text
  };
  // The error case passes this string by address from a lambda that captures by reference, so it
  // has to outlive the loop over the cases.
  const std::string message = "m";
  // The first three replies declare sizes the frame cannot satisfy: 2^31-1 stack-trace entries
  // with none following, a 1000-byte name with one byte present, and a length of -7. They must end
  // as an IOException on the call. The last two are well formed and show that a readable error
  // stays a different exception and that an ordinary reply gets through.
  const Case cases[] = {
      {"stack-trace count 2^31-1", false,
       [&](int64_t id) { return FrameBytes(109, id).int32(29).string("E").u8(1).int32(0x7fffffff).bytes(); },
       "IOException: Malformed message of type 0x006d"},
      {"class-name length past the frame end", false,
       [&](int64_t id) { return FrameBytes(109, id).int32(29).int32(1000).u8('E').bytes(); },
       "IOException: Malformed message of type 0x006d"},
      {"negative class-name length, a registration", true,
       [&](int64_t id) { return FrameBytes(109, id).int32(29).int32(-7).u8(1).int32(0).bytes(); },
       "IOException: Malformed message of type 0x006d"},
      {"a whole error reply", false,
       [&](int64_t id) {
         return FrameBytes(109, id)
             .int32(29)
             .string("E")
             .nullString(&message)
             .int32(0)
             .int32(-1)
             .u8(1)
             .bytes();
       },
       "other: "},
      {"an ordinary reply, read by its caller", false,
       [&](int64_t id) { return FrameBytes(110, id).int32(5).bytes(); }, "reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new setup for each case, so no call or connection state carries over from a malformed
    // reply to the next case.
    OfflineInvocation offline;
    boost::shared_ptr<connection::CallPromise> promise =
        offline.file(protocol::codec::ClientGetDistributedObjectsCodec::RequestParameters::encode(),
                     c.withHandler ? new CountingHandler() : nullptr);
    const int64_t id = promise->getRequest()->getCorrelationId();
    EXPECT_TRUE(offline.deliver(c.reply(id)));
    // Checked before outcomeOf so that reading the future finds a finished call and does not have
    // to wait for one.
    ASSERT_TRUE(promise->isCompleted());
    const std::string outcome = outcomeOf(*promise);
    // find returns 0 only when the outcome starts with the expected text, so whatever follows the
    // message type or "other: " is left open.
    EXPECT_EQ(0u, outcome.find(c.outcome)) << outcome;
    // Taken out of the call table: a second reply finds nothing to complete.
    EXPECT_FALSE(offline.service().deRegisterCall(id));
  }
}

TEST(InvocationServiceTest, ALargeReplyInReadsOfAnySizeCompletesItsCallWhole) {
  // Longer than the read buffer and than a frame's first buffer, written in pieces of several sizes: the
  // read handler receives the rest straight into the frame, which grows on the way.
  const protocol::Bytes blob =
      protocol::testing::blobOf(protocol::ClientMessage::kWholeFrameAllocation + 40001, 9);
  // 16383 and 16385 lie one byte either side of 16384, and 65521 is 15 short of 65536, so the
  // pieces end at shifting offsets in the frame and not on power-of-two boundaries.
  for (size_t readSize : {size_t(1) << 20, size_t(16383), size_t(16385), size_t(65521)}) {
    SCOPED_TRACE(readSize);
    OfflineInvocation offline;
    boost::shared_ptr<connection::CallPromise> promise =
        offline.file(protocol::codec::ClientGetDistributedObjectsCodec::RequestParameters::encode());
    // The zero byte ahead of the blob is the null flag that getNullable reads first; 0 means a
    // value follows.
    const protocol::Bytes reply =
        FrameBytes(105, promise->getRequest()->getCorrelationId()).u8(0).blob(blob).bytes();
    ASSERT_TRUE(offline.deliver(reply.data(), reply.size(), readSize));
    ASSERT_TRUE(promise->isCompleted());
    std::unique_ptr<protocol::ClientMessage> message = promise->getFuture().get(1);
    ASSERT_TRUE(message);
    std::unique_ptr<serialization::pimpl::Data> value = message->getNullable<serialization::pimpl::Data>();
    ASSERT_TRUE(value);
    // Compares the full content, so a piece that was lost, repeated or put in the wrong place
    // while the frame grew would show up here.
    EXPECT_TRUE(blob == *value->toByteArray());
  }
}

}  // namespace
}  // namespace spi
}  // namespace client
}  // namespace korvane
