// Template definitions of NotEqualPredicate; included by NotEqualPredicate.h only.
#ifndef KORVANE_CLIENT_QUERY_NOTEQUALPREDICATE_INL_H_
#define KORVANE_CLIENT_QUERY_NOTEQUALPREDICATE_INL_H_

#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {
namespace query {

// Stores an attribute name and a value by copy and writes the name, then the value, as the
// equality predicate does. The negation is not a field of its own.
template <typename T>
NotEqualPredicate<T>::NotEqualPredicate(const std::string& attributeName, const T& value)
    : attributeName_(attributeName), value_(value) {}

template <typename T>
int NotEqualPredicate<T>::getFactoryId() const {
  return kPredicateFactoryId;
}

template <typename T>
int NotEqualPredicate<T>::getClassId() const {
  // The class id alone carries the "not equal" meaning: with 3 here, the same bytes after it would
  // ask for equal values instead.
  return 9;
}

template <typename T>
void NotEqualPredicate<T>::writeData(serialization::ObjectDataOutput& out) const {
  out.writeUTF(&attributeName_);
  out.writeObject<T>(&value_);
}

template <typename T>
void NotEqualPredicate<T>::readData(serialization::ObjectDataInput&) {
  refuseReadData("NotEqualPredicate::readData");
}

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_NOTEQUALPREDICATE_INL_H_
