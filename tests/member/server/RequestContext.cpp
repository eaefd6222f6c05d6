// Replies and how the fault reaction shapes them.
#include "member/server/RequestContext.h"

#include <chrono>
#include <cstdio>

#include "member/server/Dispatcher.h"
#include "member/server/Malformed.h"
#include "member/server/MemberConnection.h"
#include "member/server/Scheduler.h"
#include "member/server/TestCluster.h"

namespace korvane {
namespace testmember {

// Carries one request to its answer. The reply methods build a frame and end in replyFrame(),
// which lets the first reply through and reports later ones to the cluster's diagnostics. From
// there the fault rule decides: without one the frame is sent as it is, otherwise sendShaped()
// delays, repeats, splits, replaces or withholds it. A rule aimed at the first event leaves the
// reply alone and is used up in sendEvent(). The connection is held by shared pointer, so it
// outlives this object's use of it.
RequestContext::RequestContext(TestCluster& cluster, std::shared_ptr<MemberConnection> connection,
                               Frame request, std::optional<FaultRule> reaction)
    : cluster_(cluster),
      connection_(std::move(connection)),
      request_(std::move(request)),
      reaction_(std::move(reaction)) {}

int RequestContext::member() const { return connection_->memberIndex(); }
int RequestContext::connectionId() const { return connection_->id(); }
std::string RequestContext::clientUuid() const { return connection_->clientUuid(); }

void RequestContext::replyPayload(uint16_t type, Bytes payload) {
  // Reusing the request's correlation id is what lets the client match the reply to its call.
  replyFrame(Frame::make(type, request_.correlationId, std::move(payload)));
}

void RequestContext::replyError(int32_t code, const std::string& message) {
  ErrorInfo e;
  e.errorCode = code;
  e.className = errorClassName(code);
  // An empty message is not stored, so the field stays as ErrorInfo initializes it.
  if (!message.empty()) e.message = message;
  replyError(e);
}

void RequestContext::replyError(const ErrorInfo& error) {
  PayloadWriter w;
  error.encode(w);
  replyPayload(ErrorInfo::kType, w.take());
}

// The handler is given this same context, so a reply it makes here passes the same first-reply
// check and fault reaction.
void RequestContext::replyDefault() { cluster_.dispatcher().runDefault(*this); }

// A reply attempted after this is reported as a second one and not sent.
void RequestContext::drop() { answered_ = true; }

void RequestContext::replyFrame(Frame frame) {
  // The exchange checks and claims in one atomic step. If two threads reply at once, one reads
  // false and sends, and the other reads true and only reports.
  if (answered_.exchange(true)) {
    char buf[100];
    // The text needs at most 66 characters: 26 up to the hex digits, 4 for the type, 16 for the
    // words between and 20 for the longest 64-bit id.
    std::snprintf(buf, sizeof(buf), "second reply to request 0x%04x correlation id %lld",
                  static_cast<unsigned>(request_.type), static_cast<long long>(request_.correlationId));
    cluster_.diagnostics().error(buf);
    return;
  }
  // The rule is meant for an event, so the reply goes out unshaped whether or not that event has
  // been sent yet.
  if (reaction_ && reaction_->firstEvent) {
    connection_->send(frame);
    return;
  }
  sendShaped(std::move(frame));
}

void RequestContext::sendEvent(Frame event) {
  // The order of the tests matters: the flag is set only under a first-event rule. The first
  // caller to set it gets the shaped event; later events go out plain. Events leave answered_
  // untouched, so they may come before or after the reply.
  if (reaction_ && reaction_->firstEvent && !eventShaped_.exchange(true)) {
    sendShaped(std::move(event));
    return;
  }
  connection_->send(event);
}

void RequestContext::sendShaped(Frame frame) {
  MemberConnection& c = *connection_;
  // Without a rule this is kNone, which reaches the default case and a plain send.
  Reaction r = reaction_ ? reaction_->reaction : Reaction::kNone;
  switch (r) {
    case Reaction::kNoReply:
      // For a reply, answered_ is already set by now, so the request counts as answered although
      // nothing is sent.
      return;
    case Reaction::kDelayReply: {
      // The task captures the connection and a copy of the frame instead of this, because the
      // context may be gone when the delay ends. The send then happens on the scheduler's thread.
      std::shared_ptr<MemberConnection> conn = connection_;
      cluster_.scheduler().schedule(std::chrono::milliseconds(reaction_->delayMs),
                                    [conn, frame] { conn->send(frame); });
      return;
    }
    case Reaction::kDuplicateReply:
      // Both copies carry the same correlation id and leave in one write, so no other frame can
      // come between them.
      c.sendTogether({frame, frame});
      return;
    case Reaction::kCloseAfterReply:
      // The send has to come first, since a send on a closed connection returns false.
      c.send(frame);
      c.close();
      return;
    case Reaction::kMalformed:
      c.sendBytes(malformedBytes(frame, reaction_->malformed));
      return;
    case Reaction::kByteAtATime: {
      Bytes b = frame.toBytes();
      // One size of 1 for each byte: a frame of 30 bytes leaves as 30 writes.
      c.sendBytes(b, std::vector<size_t>(b.size(), 1));
      return;
    }
    case Reaction::kFragment:
      // Each fragment is a send of its own, so frames written by other threads may fall between
      // them.
      for (const Frame& f : fragment(frame, reaction_->fragments)) c.send(f);
      return;
    case Reaction::kSplitWrites:
      // With splits of 4 and 10, a frame of 30 bytes leaves as writes of 4, 10 and 16 bytes.
      c.sendBytes(frame.toBytes(), reaction_->splits);
      return;
    case Reaction::kReplaceReply:
      // The callback receives the frame that would have been sent and returns the bytes to write
      // in its place.
      c.sendBytes(reaction_->replacement(frame));
      return;
    default:
      c.send(frame);
      return;
  }
}

// Looks the name up by position, the code being the index. Code 6 gives CacheNotExistsException;
// code 4 has an empty slot and gives UndefinedError4.
std::string errorClassName(int32_t code) {
  // The order is the mapping: inserting or removing an entry in the middle renames every code
  // after it. A code without a name needs its nullptr to keep the later ones in place.
  static const char* const kNames[] = {nullptr,
                                       "ArrayIndexOutOfBoundsException",
                                       "ArrayStoreException",
                                       "AuthenticationException",
                                       nullptr,
                                       nullptr,
                                       "CacheNotExistsException",
                                       nullptr,
                                       "CallerNotMemberException",
                                       "CancellationException",
                                       "ClassCastException",
                                       "ClassNotFoundException",
                                       "ConcurrentModificationException",
                                       "ConfigMismatchException",
                                       "ConfigurationException",
                                       "DistributedObjectDestroyedException",
                                       "DuplicateInstanceNameException",
                                       "EOFException",
                                       nullptr,
                                       "ExecutionException",
                                       "KorvaneException",
                                       "KorvaneInstanceNotActiveException",
                                       "KorvaneOverloadException",
                                       "KorvaneSerializationException",
                                       "IOException",
                                       "IllegalArgumentException",
                                       "IllegalAccessException",
                                       "IllegalAccessError",
                                       "IllegalMonitorStateException",
                                       "IllegalStateException",
                                       "IllegalThreadStateException",
                                       "IndexOutOfBoundsException",
                                       "InterruptedException",
                                       "InvalidAddressException",
                                       "InvalidConfigurationException",
                                       "MemberLeftException",
                                       "NegativeArraySizeException",
                                       "NoSuchElementException",
                                       "NotSerializableException",
                                       "NullPointerException",
                                       "OperationTimeoutException",
                                       "PartitionMigratingException",
                                       "QueryException",
                                       "QueryResultSizeExceededException",
                                       "QuorumException",
                                       "ReachedMaxSizeException",
                                       "RejectedExecutionException",
                                       "RemoteMapReduceException",
                                       "ResponseAlreadySentException",
                                       "RetryableKorvaneException",
                                       "RetryableIOException",
                                       "RuntimeException",
                                       "SecurityException",
                                       "SocketException",
                                       "StaleSequenceException",
                                       "TargetDisconnectedException",
                                       "TargetNotMemberException",
                                       "TimeoutException",
                                       "TopicOverloadException",
                                       "TopologyChangedException",
                                       "TransactionException",
                                       "TransactionNotActiveException",
                                       "TransactionTimedOutException",
                                       "URISyntaxException",
                                       "UTFDataFormatException",
                                       "UnsupportedOperationException",
                                       "WrongTargetException",
                                       "XAException",
                                       "AccessControlException",
                                       "LoginException",
                                       "UnsupportedCallbackException",
                                       "NoDataMemberInClusterException",
                                       "ReplicatedMapCantBeCreatedOnLiteMemberException",
                                       "MaxMessageSizeExceeded",
                                       "WANReplicationQueueFullException",
                                       "AssertionError",
                                       "OutOfMemoryError",
                                       "StackOverflowError",
                                       "NativeOutOfMemoryError",
                                       "ServiceNotFoundException"};
  const int32_t count = static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]));
  // The range tests come before the indexing, so a negative or too large code never reads outside
  // the table; -1 gives UndefinedError-1.
  if (code > 0 && code < count && kNames[code] != nullptr) return kNames[code];
  return "UndefinedError" + std::to_string(code);
}

}  // namespace testmember
}  // namespace korvane
