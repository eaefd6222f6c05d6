// Transaction table.
#include "member/service/TransactionStore.h"

#include <algorithm>

namespace korvane {
namespace testmember {

namespace {
// Deadlines further out than this are cut to it, which no test reaches.
constexpr int64_t kMaxTimeoutMillis = 365LL * 24 * 60 * 60 * 1000;
}  // namespace

// Starts the clock at the moment of the call and marks the entry active whatever state the
// caller's info carries.
void TransactionStore::create(const TransactionInfo& info) {
  std::lock_guard<std::mutex> lock(mu_);
  Txn& t = txns_[info.id];
  t.info = info;
  t.info.state = TxnState::kActive;
  // The time-out is held between 0 and 31,536,000,000 ms (365 days), so adding a huge value to the
  // clock cannot overflow. The steady clock keeps deadlines unaffected by changes to the wall
  // clock.
  t.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(
                                                      0, std::min(info.timeoutMillis, kMaxTimeoutMillis)));
}

// The caller must hold mu_. Expiry is found here, on the next use, and not by a timer: until then
// find() and list() still show a transaction past its deadline as active.
TxnStatus TransactionStore::checkLocked(Txn* txn, int64_t threadId) {
  if (txn == nullptr) return TxnStatus::kUnknown;
  if (txn->info.state == TxnState::kActive && std::chrono::steady_clock::now() > txn->deadline) {
    txn->info.state = TxnState::kTimedOut;
    txn->log.clear();
  }
  // The state is judged before the thread, so a foreign thread asking about a timed-out
  // transaction gets kTimedOut and not kWrongThread.
  if (txn->info.state == TxnState::kTimedOut) return TxnStatus::kTimedOut;
  if (txn->info.state != TxnState::kActive) return TxnStatus::kNotActive;
  if (txn->info.threadId != threadId) return TxnStatus::kWrongThread;
  return TxnStatus::kOk;
}

TxnStatus TransactionStore::check(const std::string& id, int64_t threadId) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = txns_.find(id);
  return checkLocked(it == txns_.end() ? nullptr : &it->second, threadId);
}

TxnStatus TransactionStore::addChange(const std::string& id, int64_t threadId, Change change) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = txns_.find(id);
  TxnStatus s = checkLocked(it == txns_.end() ? nullptr : &it->second, threadId);
  if (s != TxnStatus::kOk) return s;
  it->second.log.push_back(std::move(change));
  // Kept in the info so that the copies from find() and list() carry the count without the log.
  it->second.info.changes = it->second.log.size();
  return s;
}

TxnStatus TransactionStore::commit(const std::string& id, int64_t threadId) {
  std::vector<Change> log;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = txns_.find(id);
    TxnStatus s = checkLocked(it == txns_.end() ? nullptr : &it->second, threadId);
    if (s != TxnStatus::kOk) return s;
    // Set before the mutex is let go, so a second commit or a rollback arriving while the changes
    // run gets kNotActive and no change is applied twice.
    it->second.info.state = TxnState::kCommitted;
    log.swap(it->second.log);
  }
  // The log now belongs to this call alone, so a change may call back into the store without
  // deadlock.
  for (Change& c : log) c();
  return TxnStatus::kOk;
}

TxnStatus TransactionStore::rollback(const std::string& id, int64_t threadId) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = txns_.find(id);
  if (it == txns_.end()) return TxnStatus::kUnknown;
  Txn& t = it->second;
  // A timed-out transaction can still be rolled back: that is how the client ends it.
  if (t.info.state != TxnState::kActive && t.info.state != TxnState::kTimedOut) return TxnStatus::kNotActive;
  if (t.info.threadId != threadId) return TxnStatus::kWrongThread;
  t.info.state = TxnState::kRolledBack;
  t.log.clear();
  return TxnStatus::kOk;
}

std::optional<TransactionInfo> TransactionStore::find(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = txns_.find(id);
  if (it == txns_.end()) return std::nullopt;
  return it->second.info;
}

std::vector<TransactionInfo> TransactionStore::list() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<TransactionInfo> out;
  // Ended transactions are listed too, since only clear() removes entries.
  for (const auto& t : txns_) out.push_back(t.second.info);
  return out;
}

void TransactionStore::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  txns_.clear();
}

}  // namespace testmember
}  // namespace korvane
