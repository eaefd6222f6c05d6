// Transaction workspaces.
#include "member/service/TxnWorkspaces.h"

#include <algorithm>

namespace korvane {
namespace testmember {

// Computes what a transaction sees by laying its uncommitted changes over stored data, and looks
// up and discards workspaces. merged and visible build new vectors and leave the view untouched,
// so they can be repeated for each read. With stored a=1, b=2, c=3 and changes a=9, b removed,
// d=4, merged gives a=9, c=3, d=4.
std::vector<std::pair<Bytes, Bytes>> TxnMapView::merged(std::vector<std::pair<Bytes, Bytes>> stored) const {
  std::vector<std::pair<Bytes, Bytes>> out;
  std::map<Bytes, bool> seen;
  for (auto& e : stored) {
    auto c = changed.find(e.first);
    if (c == changed.end()) {
      out.push_back(std::move(e));
      continue;
    }
    seen[c->first] = true;
    if (c->second) out.emplace_back(c->first, *c->second);
  }
  for (const auto& c : changed) {
    if (c.second && seen.count(c.first) == 0) out.emplace_back(c.first, *c.second);
  }
  return out;
}

std::vector<Bytes> TxnQueueView::visible(const std::vector<Bytes>& stored) const {
  std::vector<Bytes> out = stored;
  // One stored copy goes per reservation, so duplicates survive: stored x, y, x with x reserved
  // and z offered gives y, x, z. A reserved item no longer stored is skipped.
  for (const Bytes& r : reserved) {
    auto it = std::find(out.begin(), out.end(), r);
    if (it != out.end()) out.erase(it);
  }
  out.insert(out.end(), offered.begin(), offered.end());
  return out;
}

TxnWorkspace* TxnWorkspaces::find(const std::string& transactionId) {
  auto it = workspaces_.find(transactionId);
  return it == workspaces_.end() ? nullptr : &it->second;
}

void TxnWorkspaces::dropIfEmpty(const std::string& transactionId) {
  auto it = workspaces_.find(transactionId);
  // Erasing invalidates pointers and references to this workspace, so callers must not use them
  // afterwards.
  if (it != workspaces_.end() && it->second.empty()) workspaces_.erase(it);
}

void TxnWorkspaces::prune(const std::function<bool(const std::string&)>& ended) {
  for (auto it = workspaces_.begin(); it != workspaces_.end();) {
    if (ended(it->first)) {
      it = workspaces_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace testmember
}  // namespace korvane
