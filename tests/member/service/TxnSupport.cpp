// Shared steps of the transactional handlers.
#include "member/service/TxnSupport.h"

#include "member/server/MemberConnection.h"
#include "member/server/Scheduler.h"
#include "member/service/WaitQueue.h"

namespace korvane {
namespace testmember {

namespace {
// How often a waiting transactional request looks again.
constexpr std::chrono::milliseconds kRetryInterval(10);

// Admits requests into transactions and polls for those that cannot finish at once. retryUntil
// makes the first attempt inside the caller's call; if that fails and the time-out is not zero,
// the state moves into a shared Retry, which step reschedules until an attempt succeeds, the
// deadline passes or the connection closes. Each scheduled task holds the Retry, and through it
// the request.
struct Retry {
  std::shared_ptr<RequestContext> ctx;
  std::chrono::steady_clock::time_point deadline;
  std::function<bool(RequestContext&)> attempt;
  std::function<void(RequestContext&)> onTimeout;
};

void step(const std::shared_ptr<Retry>& r) {
  // A request whose client has gone is never answered.
  if (r->ctx->connection().closed()) return;
  if (r->attempt(*r->ctx)) return;
  // Tested after the attempt, so a late try still counts: with 25 ms, tries come near 10, 20 and
  // 30 ms, and only failure at 30 times out.
  if (std::chrono::steady_clock::now() >= r->deadline) {
    r->onTimeout(*r->ctx);
    return;
  }
  r->ctx->cluster().scheduler().schedule(kRetryInterval, [r] { step(r); });
}
}  // namespace

bool admit(RequestContext& ctx, const std::string& transactionId, TxnScope* scope) {
  TransactionStore& store = ctx.cluster().transactions();
  std::optional<TransactionInfo> info = store.find(transactionId);
  // The thread id passed is the stored creator's, not the requester's, so work from another thread
  // is not told apart here.
  TxnStatus s = info ? store.check(transactionId, info->threadId) : TxnStatus::kUnknown;
  if (replyTransactionRefusal(ctx, s, transactionId)) return false;
  scope->transactionId = transactionId;
  scope->creatorThread = info->threadId;
  return true;
}

void retryUntil(RequestContext& ctx, int64_t timeoutMs, std::function<bool(RequestContext&)> attempt,
                std::function<void(RequestContext&)> onTimeout) {
  if (attempt(ctx)) return;
  if (timeoutMs == 0) {
    onTimeout(ctx);
    return;
  }
  auto r = std::make_shared<Retry>();
  r->ctx = ctx.shared_from_this();
  r->deadline = std::chrono::steady_clock::now() + parkDelay(timeoutMs < 0 ? kMaxParkMillis : timeoutMs);
  r->attempt = std::move(attempt);
  r->onTimeout = std::move(onTimeout);
  ctx.defer();
  ctx.cluster().scheduler().schedule(kRetryInterval, [r] { step(r); });
}

}  // namespace testmember
}  // namespace korvane
