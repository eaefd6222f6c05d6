// Template definitions of BetweenPredicate; included by BetweenPredicate.h only.
#ifndef KORVANE_CLIENT_QUERY_BETWEENPREDICATE_INL_H_
#define KORVANE_CLIENT_QUERY_BETWEENPREDICATE_INL_H_

#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {
namespace query {

// Copies the attribute name and both bounds at construction and writes them out on request; no
// method here changes them later, so one object can be written repeatedly. The factory and class
// ids name the kind of predicate.
template <typename T>
BetweenPredicate<T>::BetweenPredicate(const std::string& attributeName, const T& from, const T& to)
    : attributeName_(attributeName), from_(from), to_(to) {}

template <typename T>
int BetweenPredicate<T>::getFactoryId() const {
  return kPredicateFactoryId;
}

template <typename T>
int BetweenPredicate<T>::getClassId() const {
  return 2;
}

template <typename T>
void BetweenPredicate<T>::writeData(serialization::ObjectDataOutput& out) const {
  out.writeUTF(&attributeName_);
  // Both bounds have type T, so swapping these two writes would still compile but reverse the
  // range. A range from 18 to 30 goes out as 30, then 18.
  out.writeObject<T>(&to_);
  out.writeObject<T>(&from_);
}

template <typename T>
void BetweenPredicate<T>::readData(serialization::ObjectDataInput&) {
  refuseReadData("BetweenPredicate::readData");
}

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_BETWEENPREDICATE_INL_H_
