// The transactions of a test cluster: created, committed and rolled back by the transaction requests, with a
// change log per transaction that the transactional data-structure requests fill and commit applies.
#ifndef KORVANE_TESTMEMBER_SERVICE_TRANSACTIONSTORE_H_
#define KORVANE_TESTMEMBER_SERVICE_TRANSACTIONSTORE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace testmember {

enum class TxnState { kActive, kCommitted, kRolledBack, kTimedOut };

// Outcome of a check, a commit or a rollback; the service answers kOk with 100 and the others with errors
// (kUnknown and kNotActive: 61, kTimedOut: 62, kWrongThread: 29).
enum class TxnStatus { kOk, kUnknown, kNotActive, kTimedOut, kWrongThread };

struct TransactionInfo {
  std::string id;
  std::string clientUuid;
  int connectionId = 0;
  int64_t threadId = 0;
  int64_t timeoutMillis = 0;
  int32_t durability = 0;
  int32_t transactionType = 0;
  TxnState state = TxnState::kActive;
  size_t changes = 0;  // entries in the change log
};

// Thread-safe; one mutex, never held while a change runs. A transaction times out once its time-out has
// passed since it was created; it then takes no changes and cannot commit.
class TransactionStore {
 public:
  using Change = std::function<void()>;

  TransactionStore() = default;
  TransactionStore(const TransactionStore&) = delete;
  TransactionStore& operator=(const TransactionStore&) = delete;

  void create(const TransactionInfo& info);
  // Whether the transaction takes work from this thread now.
  TxnStatus check(const std::string& id, int64_t threadId);
  // Appends a change, applied at commit in the order appended; refused (not kOk) like check().
  TxnStatus addChange(const std::string& id, int64_t threadId, Change change);
  // Marks the transaction committed and applies its changes (outside the mutex).
  TxnStatus commit(const std::string& id, int64_t threadId);
  // Drops the changes of an active transaction.
  TxnStatus rollback(const std::string& id, int64_t threadId);

  std::optional<TransactionInfo> find(const std::string& id) const;
  std::vector<TransactionInfo> list() const;
  void clear();

 private:
  struct Txn {
    TransactionInfo info;
    std::chrono::steady_clock::time_point deadline;
    std::vector<Change> log;
  };
  TxnStatus checkLocked(Txn* txn, int64_t threadId);

  mutable std::mutex mu_;
  std::map<std::string, Txn> txns_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_TRANSACTIONSTORE_H_
