// Shared steps of the transactional data-structure handlers: admitting a request into its transaction,
// finding (and on first touch registering) the transaction's view of an object, and retrying a waiting
// request until its time-out.
#ifndef KORVANE_TESTMEMBER_SERVICE_TXNSUPPORT_H_
#define KORVANE_TESTMEMBER_SERVICE_TXNSUPPORT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "member/server/RequestContext.h"
#include "member/server/TestCluster.h"
#include "member/service/TransactionService.h"
#include "member/service/TransactionStore.h"
#include "member/service/TxnWorkspaces.h"

namespace korvane {
namespace testmember {

// The transaction a request works in. Any thread may work in a transaction: only its begin, commit and
// rollback belong to the creating thread, whose id `creatorThread` holds.
struct TxnScope {
  std::string transactionId;
  int64_t creatorThread = 0;
};

// True when the transaction takes work now; otherwise answers the refusal (61 unknown or ended, 62 timed
// out) and returns false.
bool admit(RequestContext& ctx, const std::string& transactionId, TxnScope* scope);

// The transaction's view of the object `name` of one kind. On first touch the view is made and `apply` is
// filed as one of the transaction's changes (run at commit, it takes the view out and applies it); when the
// transaction no longer takes changes, the refusal is answered and null returned. `created`, when given,
// tells whether the view was made now. REQUIRES: the workspaces' lock held.
template <typename View>
View* touch(RequestContext& ctx, TxnWorkspaces& workspaces, const TxnScope& scope,
            std::map<std::string, View> TxnWorkspace::*kind, const std::string& name,
            std::function<void()> apply, bool* created = nullptr) {
  TransactionStore& store = ctx.cluster().transactions();
  if (workspaces.find(scope.transactionId) == nullptr) {
    workspaces.prune([&store](const std::string& id) {
      std::optional<TransactionInfo> info = store.find(id);
      return !info || info->state != TxnState::kActive;
    });
  }
  std::map<std::string, View>& views = workspaces.at(scope.transactionId).*kind;
  if (created != nullptr) *created = false;
  auto it = views.find(name);
  if (it != views.end()) return &it->second;
  TxnStatus s = store.addChange(scope.transactionId, scope.creatorThread, std::move(apply));
  if (s != TxnStatus::kOk) {
    workspaces.dropIfEmpty(scope.transactionId);
    replyTransactionRefusal(ctx, s, scope.transactionId);
    return nullptr;
  }
  if (created != nullptr) *created = true;
  return &views[name];
}

// Runs `attempt` now and, while it returns false, again every few milliseconds until `timeoutMs` has
// passed (negative: until the connection closes, at most kMaxParkMillis), then `onTimeout`. `attempt`
// answers the request when it returns true. The request is parked meanwhile; other requests go on.
void retryUntil(RequestContext& ctx, int64_t timeoutMs, std::function<bool(RequestContext&)> attempt,
                std::function<void(RequestContext&)> onTimeout);

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_TXNSUPPORT_H_
