// What each transaction has done to the maps, multimaps, queues, sets and lists it touched: the view its own
// reads see, and the operations its commit applies to the cluster's stores.
#ifndef KORVANE_TESTMEMBER_SERVICE_TXNWORKSPACES_H_
#define KORVANE_TESTMEMBER_SERVICE_TXNWORKSPACES_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "member/wire/Bytes.h"

namespace korvane {
namespace testmember {

// A map: keys the transaction wrote, with their value as it sees them (none: removed), and its writes.
struct TxnMapView {
  struct Op {
    bool put = true;  // false: remove
    Bytes key;
    Bytes value;
    int64_t ttlMs = 0;
  };
  std::map<Bytes, std::optional<Bytes>> changed;
  std::vector<Op> ops;

  // The store's entries with this transaction's writes laid over them: store order, then new keys.
  std::vector<std::pair<Bytes, Bytes>> merged(std::vector<std::pair<Bytes, Bytes>> stored) const;
};

// A multimap: the keys the transaction touched, with their values as it sees them, and its changes.
struct TxnMultiMapView {
  enum class Kind { kPut, kRemoveEntry, kRemove };
  struct Op {
    Kind kind;
    Bytes key;
    Bytes value;
  };
  std::map<Bytes, std::vector<Bytes>> values;
  std::vector<Op> ops;
};

// A queue: items the transaction polled from the queue (still there until commit removes them) and the
// items it offered (added at commit, unless it polled them back itself).
struct TxnQueueView {
  std::vector<Bytes> reserved;
  std::deque<Bytes> offered;

  // The queue as the transaction sees it: the stored items less the reserved ones (first equal item each),
  // then its own offers.
  std::vector<Bytes> visible(const std::vector<Bytes>& stored) const;
};

// A set: items whose presence the transaction changed, and its adds (true) and removes in order.
struct TxnSetView {
  std::map<Bytes, bool> present;
  std::vector<std::pair<bool, Bytes>> ops;
};

// A list: its items as the transaction sees them (the stored list when first touched, then its own changes),
// and its adds (true) and removes in order.
struct TxnListView {
  std::vector<Bytes> items;
  std::vector<std::pair<bool, Bytes>> ops;
};

// Everything one transaction touched, by object name.
struct TxnWorkspace {
  std::map<std::string, TxnMapView> maps;
  std::map<std::string, TxnMultiMapView> multiMaps;
  std::map<std::string, TxnQueueView> queues;
  std::map<std::string, TxnSetView> sets;
  std::map<std::string, TxnListView> lists;

  bool empty() const {
    return maps.empty() && multiMaps.empty() && queues.empty() && sets.empty() && lists.empty();
  }
};

// Thread-safe through lock(): callers hold it while they read or change a workspace, and take the stores'
// mutexes only inside it (never the other way round). A transaction's commit takes its views out; the
// workspaces of transactions that ended otherwise are dropped by prune().
class TxnWorkspaces {
 public:
  TxnWorkspaces() = default;
  TxnWorkspaces(const TxnWorkspaces&) = delete;
  TxnWorkspaces& operator=(const TxnWorkspaces&) = delete;

  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mu_); }

  // The transaction's workspace, made on first use. REQUIRES: lock() held.
  TxnWorkspace& at(const std::string& transactionId) { return workspaces_[transactionId]; }
  // The workspace when there is one, else null. REQUIRES: lock() held.
  TxnWorkspace* find(const std::string& transactionId);
  // Drops the workspace when nothing is left in it. REQUIRES: lock() held.
  void dropIfEmpty(const std::string& transactionId);
  // Drops the workspaces of the transactions for which `ended` holds. REQUIRES: lock() held.
  void prune(const std::function<bool(const std::string&)>& ended);
  size_t size() const { return workspaces_.size(); }

 private:
  std::mutex mu_;
  std::map<std::string, TxnWorkspace> workspaces_;
};

// Takes the named view out of the transaction's workspace (for its commit). REQUIRES: lock() held.
template <typename View>
std::optional<View> takeView(TxnWorkspaces& workspaces, const std::string& transactionId,
                             std::map<std::string, View> TxnWorkspace::*kind, const std::string& name) {
  TxnWorkspace* w = workspaces.find(transactionId);
  if (w == nullptr) return std::nullopt;
  auto it = (w->*kind).find(name);
  if (it == (w->*kind).end()) return std::nullopt;
  std::optional<View> view(std::move(it->second));
  (w->*kind).erase(it);
  workspaces.dropIfEmpty(transactionId);
  return view;
}

// The commit step of one object: takes the transaction's view of it out of the workspaces (under their lock)
// and, when there was one, runs `apply(view)` outside that lock.
template <typename View, typename Apply>
std::function<void()> commitStep(const std::shared_ptr<TxnWorkspaces>& workspaces,
                                 const std::string& transactionId,
                                 std::map<std::string, View> TxnWorkspace::*kind, const std::string& name,
                                 Apply apply) {
  return [workspaces, transactionId, kind, name, apply] {
    std::optional<View> view;
    {
      auto lock = workspaces->lock();
      view = takeView(*workspaces, transactionId, kind, name);
    }
    if (view) apply(*view);
  };
}

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVICE_TXNWORKSPACES_H_
