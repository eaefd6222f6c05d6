// Transaction handlers. A transaction remembers the connection, client and thread that created it; commit
// and rollback must come from that thread, and commit before the time-out.
#include "member/service/TransactionService.h"

#include "member/codec/MemberCodecs.h"
#include "member/server/Dispatcher.h"
#include "member/server/TestCluster.h"

namespace korvane {
namespace testmember {

namespace {
constexpr int32_t kIllegalArgument = 25;
constexpr int32_t kIllegalState = 29;
constexpr int32_t kTransactionNotActive = 61;
constexpr int32_t kTransactionTimedOut = 62;
constexpr int32_t kTypeOnePhase = 1;
constexpr int32_t kTypeTwoPhase = 2;

void create(RequestContext& ctx) {
  auto m = ctx.decode<codec::TransactionCreateRequest>();
  // Refused before an id is made, so a bad request leaves nothing in the store.
  if (m.timeout <= 0) {
    ctx.replyError(kIllegalArgument, "Transaction timeout must be positive");
    return;
  }
  if (m.transactionType != kTypeOnePhase && m.transactionType != kTypeTwoPhase) {
    ctx.replyError(kIllegalArgument, "Unknown transaction type " + std::to_string(m.transactionType));
    return;
  }
  // The state is left at its default here, because the store marks each new entry active itself.
  TransactionInfo info;
  info.id = ctx.cluster().newUuid();
  info.clientUuid = ctx.clientUuid();
  info.connectionId = ctx.connectionId();
  info.threadId = m.threadId;
  info.timeoutMillis = m.timeout;
  info.durability = m.durability;
  info.transactionType = m.transactionType;
  // Stored before the answer goes out: a client may commit as soon as it has the id, and would get
  // kUnknown if the entry were not there yet.
  ctx.cluster().transactions().create(info);
  codec::StringResponse r;
  r.response = info.id;
  ctx.reply(r);
}

void commit(RequestContext& ctx) {
  auto m = ctx.decode<codec::TransactionCommitRequest>();
  TxnStatus s = ctx.cluster().transactions().commit(m.transactionId, m.threadId);
  // A refusal has already been answered when this returns true, so the void response goes out only
  // on kOk and the request gets one answer.
  if (!replyTransactionRefusal(ctx, s, m.transactionId)) ctx.reply(codec::VoidResponse());
}

void rollback(RequestContext& ctx) {
  auto m = ctx.decode<codec::TransactionRollbackRequest>();
  TxnStatus s = ctx.cluster().transactions().rollback(m.transactionId, m.threadId);
  if (!replyTransactionRefusal(ctx, s, m.transactionId)) ctx.reply(codec::VoidResponse());
}
}  // namespace

bool replyTransactionRefusal(RequestContext& ctx, TxnStatus status, const std::string& transactionId) {
  switch (status) {
    case TxnStatus::kOk:
      return false;
    case TxnStatus::kUnknown:
      ctx.replyError(kTransactionNotActive, "No transaction with id " + transactionId);
      return true;
    case TxnStatus::kNotActive:
      ctx.replyError(kTransactionNotActive, "Transaction " + transactionId + " is not active");
      return true;
    case TxnStatus::kTimedOut:
      ctx.replyError(kTransactionTimedOut, "Transaction " + transactionId + " is timed out");
      return true;
    case TxnStatus::kWrongThread:
      ctx.replyError(kIllegalState, "Transaction " + transactionId + " belongs to another thread");
      return true;
  }
  // Reached only by a value outside the enum, since each named status returns above; nothing is
  // sent then.
  return false;
}

void installTransactionService(Dispatcher& d) {
  TestCluster& cluster = d.cluster();
  // The open transactions of a client that is gone are rolled back (their key locks go with the client's).
  cluster.hooks().onClientGone([&cluster](const std::string& client) {
    // list() returns copies and lets go of the store's mutex, so rollback can lock it again inside
    // the loop.
    for (const TransactionInfo& t : cluster.transactions().list()) {
      if (t.clientUuid == client && (t.state == TxnState::kActive || t.state == TxnState::kTimedOut)) {
        // The creator's own thread id is passed, because rollback refuses any other with
        // kWrongThread. The status is dropped: a transaction that committed since the list was
        // taken answers kNotActive and stays committed.
        cluster.transactions().rollback(t.id, t.threadId);
      }
    }
  });
  d.add(codec::TransactionCreateRequest::kType, create);
  d.add(codec::TransactionCommitRequest::kType, commit);
  d.add(codec::TransactionRollbackRequest::kType, rollback);
}

}  // namespace testmember
}  // namespace korvane
