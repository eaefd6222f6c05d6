// Template definitions of IMapImpl: the paging arithmetic; included by IMapImpl.h only.
#ifndef KORVANE_CLIENT_PROXY_IMAPIMPL_INL_H_
#define KORVANE_CLIENT_PROXY_IMAPIMPL_INL_H_

#include <algorithm>
#include <cstdint>

namespace korvane {
namespace client {
namespace proxy {

// The member's answer starts right after the nearest anchor: once sorted, page nearest + 1 + j starts at
// index j * pageSize of it, and a page it fills completely gets its last entry as anchor.
template <typename K, typename V>
std::pair<size_t, size_t> IMapImpl::updateAnchor(EntryArray<K, V>& array,
                                                 query::PagingPredicate<K, V>& predicate,
                                                 query::IterationType) {
  const size_t size = array.size();
  if (size == 0) {
    return std::pair<size_t, size_t>(0, 0);
  }
  const int page = predicate.getPage();
  const size_t anchorCount = predicate.getAnchorList().size();
  int nearest = -1;
  if (page != 0 && anchorCount != 0) {
    const size_t index = std::min(static_cast<size_t>(page), anchorCount) - 1;
    nearest = static_cast<int>(predicate.getAnchorList()[index].first);
  }
  const int64_t pageSize = predicate.getPageSize();
  const int64_t begin = (static_cast<int64_t>(page) - nearest - 1) * pageSize;
  if (begin > static_cast<int64_t>(size)) {
    return std::pair<size_t, size_t>(0, 0);
  }
  const int64_t end = std::min(begin + pageSize, static_cast<int64_t>(size));
  setAnchor(array, predicate, nearest);
  return std::pair<size_t, size_t>(static_cast<size_t>(begin), static_cast<size_t>(end));
}

template <typename K, typename V>
void IMapImpl::setAnchor(EntryArray<K, V>& array, query::PagingPredicate<K, V>& predicate,
                         int nearestAnchorPage) {
  const int64_t size = static_cast<int64_t>(array.size());
  const int64_t pageSize = predicate.getPageSize();
  const int64_t page = predicate.getPage();
  int64_t nearest = nearestAnchorPage;
  for (int64_t i = pageSize; i <= size && nearest < page; i += pageSize) {
    const size_t last = static_cast<size_t>(i - 1);
    typename query::PagingPredicate<K, V>::AnchorEntry anchor(array.releaseKey(last),
                                                              array.releaseValue(last));
    ++nearest;
    predicate.setAnchor(static_cast<size_t>(nearest), std::move(anchor));
  }
}

}  // namespace proxy
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_PROXY_IMAPIMPL_INL_H_
