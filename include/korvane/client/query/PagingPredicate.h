// PagingPredicate: asks for one page of a sorted query result and remembers the last entry of every page
// seen.
#ifndef KORVANE_CLIENT_QUERY_PAGINGPREDICATE_H_
#define KORVANE_CLIENT_QUERY_PAGINGPREDICATE_H_

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "korvane/client/query/EntryComparator.h"
#include "korvane/client/query/IterationType.h"
#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {
namespace query {

// Wraps an optional inner predicate (which entries match) and an optional comparator (their order; none:
// values by their own operator<, keys for KEY and ENTRY), and carries the page size, the current page
// (from 0) and one anchor per known page: that page's last entry. The members answer from the nearest
// anchor on; IMap<K,V>::values(PagingPredicate&) sorts the answer, records new anchors and cuts the page.
// The application moves between pages on the same object; one predicate serves one query at a time.
// Not copyable: it owns the inner predicate, the comparator and the anchors' keys and values.
//
// Written (writeData) as: object inner predicate (type id 0 when none), object comparator (0 when none),
// int page, int pageSize, text iteration name ("KEY", "VALUE", "ENTRY"), int number of anchors, then per
// anchor int page number, object key, object value.
template <typename K, typename V>
class PagingPredicate : public Predicate {
 public:
  typedef std::pair<std::unique_ptr<K>, std::unique_ptr<V> > AnchorEntry;
  // Page number and that page's last entry; the anchor at list index i has page number i.
  typedef std::pair<size_t, AnchorEntry> Anchor;

  // No inner predicate, no comparator, no anchors, page 0, VALUE. IllegalArgumentException
  // ("PagingPredicate::PagingPredicate") when pageSize is 0 or less.
  explicit PagingPredicate(int pageSize);
  // As above with the inner predicate, taken over.
  PagingPredicate(std::unique_ptr<Predicate> predicate, int pageSize);
  // As above with the comparator, taken over.
  PagingPredicate(std::unique_ptr<EntryComparator<K, V> > comparator, int pageSize);
  // Both, taken over.
  PagingPredicate(std::unique_ptr<Predicate> predicate, std::unique_ptr<EntryComparator<K, V> > comparator,
                  int pageSize);
  ~PagingPredicate() override;

  PagingPredicate(const PagingPredicate&) = delete;
  PagingPredicate& operator=(const PagingPredicate&) = delete;

  // Page plus 1 (IllegalStateException at the largest int).
  void nextPage();
  // Page minus 1; stays at 0.
  void previousPage();
  // IllegalArgumentException ("PagingPredicate::setPage") for a negative page; nothing changes then.
  void setPage(int page);
  int getPage() const { return page_; }
  int getPageSize() const { return pageSize_; }
  // Borrowed; null when none.
  const Predicate* getPredicate() const { return predicate_.get(); }
  const EntryComparator<K, V>* getComparator() const { return comparator_.get(); }
  IterationType getIterationType() const { return iterationType_; }
  void setIterationType(IterationType type) { iterationType_ = type; }
  const std::vector<Anchor>& getAnchorList() const { return anchorList_; }

  // Records the anchor of `page`, taking key and value over: replaces the anchor of a known page, appends the
  // next page's. IllegalArgumentException ("PagingPredicate::setAnchor") for a page beyond the next one;
  // nothing is stored and `anchor` keeps its key and value.
  void setAnchor(size_t page, AnchorEntry&& anchor);

  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(serialization::ObjectDataOutput& out) const override;
  // Throws IException: the client never reads predicates.
  void readData(serialization::ObjectDataInput& in) override;

 private:
  static int checkPageSize(int pageSize);

  std::unique_ptr<Predicate> predicate_;
  std::vector<Anchor> anchorList_;
  std::unique_ptr<EntryComparator<K, V> > comparator_;
  int pageSize_;
  int page_;
  IterationType iterationType_;
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#include "korvane/client/query/PagingPredicate-inl.h"

#endif  // KORVANE_CLIENT_QUERY_PAGINGPREDICATE_H_
