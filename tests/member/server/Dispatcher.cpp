// Request pipeline.
#include "member/server/Dispatcher.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>

#include "member/codec/MemberCodecs.h"
#include "member/server/Lockstep.h"
#include "member/server/MemberConnection.h"
#include "member/server/Script.h"
#include "member/server/TestCluster.h"
#include "member/wire/Murmur3.h"
#include "member/wire/Serialized.h"

namespace korvane {
namespace testmember {

namespace {
constexpr uint16_t kAuthentication = 0x0002;
constexpr uint16_t kCustomAuthentication = 0x0003;
constexpr int32_t kUnsupportedOperation = 65;
constexpr int32_t kIllegalArgument = 25;
constexpr int32_t kRuntime = 51;

std::string describe(const MemberConnection& c, const Frame& f) {
  char buf[120];
  std::snprintf(buf, sizeof(buf), "member %d connection %d request 0x%04x id %lld: ", c.memberIndex(), c.id(),
                static_cast<unsigned>(f.type), static_cast<long long>(f.correlationId));
  return buf;
}
}  // namespace

// The high byte names the service: 0x0301 >> 8 is 0x03, a queue. check() asks this only for
// requests without a key.
bool isRoutedByName(uint16_t type) {
  switch (type >> 8) {
    case 0x03:  // queue
    case 0x05:  // list
    case 0x06:  // set
    case 0x07:  // lock
    case 0x0A:  // atomic long
    case 0x0C:  // count-down latch
    case 0x0D:  // semaphore
    case 0x19:  // ringbuffer
      return true;
    default:
      return false;
  }
}

// A second handler for the same type replaces the first.
void Dispatcher::add(uint16_t type, Handler handler) { handlers_[type] = std::move(handler); }

// Reports faults but stops nothing: the frame goes on through onFrame() after a failed check. The
// partition is written only for a key or a routed name, so the caller's -1 otherwise stands.
void Dispatcher::check(const MemberConnection& c, const Frame& f, int32_t* computedPartition) {
  Diagnostics& d = cluster_.diagnostics();
  if (f.version != kVersion)
    d.error(describe(c, f) + "version " + std::to_string(f.version) + ", expected 1");
  if (f.flags != kFlagWhole) {
    char buf[40];
    std::snprintf(buf, sizeof(buf), "flags 0x%02x, expected 0xC0", static_cast<unsigned>(f.flags));
    d.error(describe(c, f) + buf);
  }
  if (f.dataOffset != kHeaderSize) d.error(describe(c, f) + "data offset " + std::to_string(f.dataOffset));
  if ((f.type >> 8) == 0 && f.partitionId != -1) {
    d.error(describe(c, f) + "client-level request with partition id " + std::to_string(f.partitionId));
  }
  codec::RequestFields fields;
  try {
    codec::decodeRequestFields(f.type, f.payload, &fields);
  } catch (const MalformedFrame& e) {
    d.error(describe(c, f) + "payload does not match its layout: " + e.what());
  }
  if (fields.key) {
    *computedPartition = cluster_.partitionIdOf(*fields.key);
  } else if (fields.name && isRoutedByName(f.type)) {
    *computedPartition = cluster_.partitionIdOf(stringBlob(*fields.name));
  }
}

// The order matters: the frame is checked and journalled before the authentication gate, so a
// refused frame still shows in the journal, and fault rules are consulted only after the gate, so
// such a frame does not use one up.
void Dispatcher::onFrame(const std::shared_ptr<MemberConnection>& connection, Frame frame) {
  MemberConnection& c = *connection;
  int32_t computed = -1;
  check(c, frame, &computed);
  bool isAuth = frame.type == kAuthentication || frame.type == kCustomAuthentication;
  MemberConnection::Identity identity = c.identity();
  // Ids are filed per client uuid, so this waits for authentication; clientFor() files the id of
  // an authentication that it is given.
  if (identity.authenticated &&
      !cluster_.clients().noteCorrelationId(identity.clientUuid, frame.correlationId)) {
    cluster_.diagnostics().error(describe(c, frame) + "correlation id used before by client " +
                                 identity.clientUuid);
  }

  JournalEntry e;
  e.member = c.memberIndex();
  e.memberPort = cluster_.port(e.member);
  e.connectionId = c.id();
  // Moves the uuid out of the local identity, so the id check above has to come first; below, only
  // the authenticated and owner flags are read.
  e.clientUuid = std::move(identity.clientUuid);
  e.ownerConnection = identity.owner;
  e.type = frame.type;
  e.flags = frame.flags;
  e.correlationId = frame.correlationId;
  e.framePartitionId = frame.partitionId;
  e.computedPartitionId = computed;
  e.ownerMember = computed >= 0 ? cluster_.partitionOwner(computed) : -1;
  // The journal keeps at most payloadLimit() bytes from the start; the minimum keeps the copy
  // within a shorter payload.
  const size_t kept = std::min(frame.payload.size(), cluster_.journal().payloadLimit());
  e.payload.assign(frame.payload.begin(), frame.payload.begin() + static_cast<std::ptrdiff_t>(kept));
  cluster_.journal().record(std::move(e));

  if (!identity.authenticated && !isAuth) {
    cluster_.diagnostics().error(describe(c, frame) + "sent before authentication; closing");
    c.close();
    return;
  }

  RequestKey key{frame.type, c.memberIndex(), c.id(), identity.owner};
  // Taking a rule counts this request against it, so this must be called once per frame.
  std::optional<FaultRule> reaction = cluster_.faults().take(key);
  // Marked before the request is handled, because clientFor() reads the flag to decide whether a
  // new client may start with an id other than 1.
  if (isAuth && (reaction || cluster_.script().find(frame.type, c.memberIndex())))
    cluster_.clients().noteAuthScripted();
  // The frame is moved into the context here; from now on it is reached through ctx->request().
  // The rule key and the journal entry had to be made earlier.
  auto ctx = std::make_shared<RequestContext>(cluster_, connection, std::move(frame), reaction);
  // When lockstep takes the context, this call does nothing more with it: neither the reactions
  // below nor the handler run here.
  if (cluster_.lockstep().offer(ctx)) return;
  if (reaction) {
    switch (reaction->reaction) {
      case Reaction::kErrorReply: {
        ErrorInfo err;
        err.errorCode = reaction->errorCode;
        err.className = errorClassName(reaction->errorCode);
        if (!reaction->errorMessage.empty()) err.message = reaction->errorMessage;
        // A second context without a reaction sends the error, so the rule carried by ctx is not
        // attached to this reply.
        RequestContext plain(cluster_, connection, ctx->request(), std::nullopt);
        plain.replyError(err);
        return;
      }
      case Reaction::kCloseBeforeReply:
        c.close();
        return;
      case Reaction::kReset:
        c.reset();
        return;
      case Reaction::kStopReading:
        // The request that triggered the rule gets no handler run either, since the method returns
        // here.
        c.setReading(false);
        return;
      // The other reactions, such as a delayed or missing reply, travel inside ctx while the
      // handler runs as usual, so a put with kNoReply still reaches its handler.
      default:
        break;
    }
  }
  run(*ctx);
}

// Turns a handler's exception into a diagnostic and an error reply: 25 for a malformed frame, 51
// for other standard exceptions. A request already answered gets no second reply.
void Dispatcher::run(RequestContext& ctx) {
  try {
    std::optional<Handler> override = cluster_.script().find(ctx.type(), ctx.member());
    if (override) {
      // A test's override may take its time or act on the connection: replies gathered before go first.
      ctx.connection().flushPending();
      (*override)(ctx);
    } else {
      runDefault(ctx);
    }
  } catch (const MalformedFrame& e) {
    cluster_.diagnostics().error(describe(ctx.connection(), ctx.request()) + e.what());
    if (!ctx.answered()) ctx.replyError(kIllegalArgument, e.what());
  } catch (const std::exception& e) {
    cluster_.diagnostics().error(describe(ctx.connection(), ctx.request()) + "handler failed: " + e.what());
    if (!ctx.answered()) ctx.replyError(kRuntime, e.what());
  }
}

void Dispatcher::runDefault(RequestContext& ctx) {
  auto it = handlers_.find(ctx.type());
  if (it == handlers_.end()) {
    char buf[80];
    std::snprintf(buf, sizeof(buf), "no handler for message type 0x%04x", static_cast<unsigned>(ctx.type()));
    // An unknown type is filed as a note, not an error, so it does not appear in errors(); the
    // client still gets an answer.
    cluster_.diagnostics().note(describe(ctx.connection(), ctx.request()) + buf);
    ctx.replyError(kUnsupportedOperation, buf);
    return;
  }
  it->second(ctx);
}

}  // namespace testmember
}  // namespace korvane
