// Template definitions of PagingPredicate; included by PagingPredicate.h only.
#ifndef KORVANE_CLIENT_QUERY_PAGINGPREDICATE_INL_H_
#define KORVANE_CLIENT_QUERY_PAGINGPREDICATE_INL_H_

#include <climits>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/ObjectDataOutput.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace query {

// Keeps the paging position and the anchors of known pages, and writes them with the inner
// predicate and the comparator as one object. Every constructor checks the page size and starts at
// page 0 with VALUE. The page-moving methods change only page_, so anchors survive moving back and
// forth. setAnchor keeps the list free of gaps, so first anchors must arrive in the order 0, 1, 2;
// writeData sends the whole list each time.
template <typename K, typename V>
int PagingPredicate<K, V>::checkPageSize(int pageSize) {
  // A page of no entries would make the anchor walk step before the first entry of the answer.
  if (pageSize <= 0) {
    throw exception::IllegalArgumentException("PagingPredicate::PagingPredicate",
                                              "pageSize should be greater than 0");
  }
  return pageSize;
}

template <typename K, typename V>
PagingPredicate<K, V>::PagingPredicate(int pageSize)
    : pageSize_(checkPageSize(pageSize)), page_(0), iterationType_(IterationType::VALUE) {}

// The predicate is moved in before the size is checked, so a rejected page size destroys it along
// with the half-built object.
template <typename K, typename V>
PagingPredicate<K, V>::PagingPredicate(std::unique_ptr<Predicate> predicate, int pageSize)
    : predicate_(std::move(predicate)),
      pageSize_(checkPageSize(pageSize)),
      page_(0),
      iterationType_(IterationType::VALUE) {}

template <typename K, typename V>
PagingPredicate<K, V>::PagingPredicate(std::unique_ptr<EntryComparator<K, V> > comparator, int pageSize)
    : comparator_(std::move(comparator)),
      pageSize_(checkPageSize(pageSize)),
      page_(0),
      iterationType_(IterationType::VALUE) {}

template <typename K, typename V>
PagingPredicate<K, V>::PagingPredicate(std::unique_ptr<Predicate> predicate,
                                       std::unique_ptr<EntryComparator<K, V> > comparator, int pageSize)
    : predicate_(std::move(predicate)),
      comparator_(std::move(comparator)),
      pageSize_(checkPageSize(pageSize)),
      page_(0),
      iterationType_(IterationType::VALUE) {}

template <typename K, typename V>
PagingPredicate<K, V>::~PagingPredicate() {}

template <typename K, typename V>
void PagingPredicate<K, V>::nextPage() {
  // Tested before the increment, because going past INT_MAX is undefined for a signed int; page_
  // is unchanged when this throws.
  if (page_ == INT_MAX) {
    throw exception::IllegalStateException("PagingPredicate::nextPage",
                                           "There is no page after the last one");
  }
  ++page_;
}

template <typename K, typename V>
void PagingPredicate<K, V>::previousPage() {
  // The constructors and setPage keep page_ at 0 or more, so comparing with 0 is enough.
  if (page_ != 0) {
    --page_;
  }
}

template <typename K, typename V>
void PagingPredicate<K, V>::setPage(int page) {
  if (page < 0) {
    throw exception::IllegalArgumentException("PagingPredicate::setPage", "page should be 0 or more");
  }
  // The page needs no anchor yet: jumping from 0 to 5 leaves the anchor list as it was.
  page_ = page;
}

template <typename K, typename V>
void PagingPredicate<K, V>::setAnchor(size_t page, AnchorEntry&& anchor) {
  if (page < anchorList_.size()) {
    // With two anchors stored, page 1 is replaced here, page 2 is appended below and page 3 is
    // refused. Replacing destroys the old key and value; later anchors stay.
    anchorList_[page] = Anchor(page, std::move(anchor));
  } else if (page == anchorList_.size()) {
    // May reallocate the list, so references to single anchors obtained through getAnchorList must
    // not be kept across this call.
    anchorList_.push_back(Anchor(page, std::move(anchor)));
  } else {
    char message[200];
    util::snprintf(message, sizeof(message), "Anchor index is not correct, expected: %d but found: %d",
                   static_cast<int>(page), static_cast<int>(anchorList_.size()));
    throw exception::IllegalArgumentException("PagingPredicate::setAnchor", message);
  }
}

template <typename K, typename V>
int PagingPredicate<K, V>::getFactoryId() const {
  return kPredicateFactoryId;
}

template <typename K, typename V>
int PagingPredicate<K, V>::getClassId() const {
  return 15;
}

template <typename K, typename V>
void PagingPredicate<K, V>::writeData(serialization::ObjectDataOutput& out) const {
  out.writeObject<Predicate>(predicate_.get());
  out.writeObject<EntryComparator<K, V> >(comparator_.get());
  // The page goes before the page size, unlike the member order; both are ints, so the compiler
  // would not notice a swap.
  out.writeInt(page_);
  out.writeInt(pageSize_);
  // writeUTF takes the address of a std::string, so the name needs a local that outlives the call.
  const std::string iterationName(getIterationName(iterationType_));
  out.writeUTF(&iterationName);
  out.writeInt(static_cast<int>(anchorList_.size()));
  for (const Anchor& anchor : anchorList_) {
    out.writeInt(static_cast<int>(anchor.first));
    out.writeObject<K>(anchor.second.first.get());
    out.writeObject<V>(anchor.second.second.get());
  }
}

template <typename K, typename V>
void PagingPredicate<K, V>::readData(serialization::ObjectDataInput&) {
  refuseReadData("PagingPredicate::readData");
}

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_PAGINGPREDICATE_INL_H_
