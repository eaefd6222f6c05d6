// Template definitions of InPredicate; included by InPredicate.h only.
#ifndef KORVANE_CLIENT_QUERY_INPREDICATE_INL_H_
#define KORVANE_CLIENT_QUERY_INPREDICATE_INL_H_

#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {
namespace query {

// Copies the attribute name and the whole value list, then writes them as a counted sequence, so
// later changes to the caller's vector do not reach the predicate.
template <typename T>
InPredicate<T>::InPredicate(const std::string& attributeName, const std::vector<T>& values)
    : attributeName_(attributeName), values_(values) {}

template <typename T>
int InPredicate<T>::getFactoryId() const {
  return kPredicateFactoryId;
}

template <typename T>
int InPredicate<T>::getClassId() const {
  return 7;
}

template <typename T>
void InPredicate<T>::writeData(serialization::ObjectDataOutput& out) const {
  out.writeUTF(&attributeName_);
  // The count must precede the values, because nothing marks the end of the list. The values 3, 5,
  // 3 go out as count 3, then 3, 5, 3, duplicates kept; an empty list writes just the count 0.
  out.writeInt(static_cast<int>(values_.size()));
  for (const T& value : values_) {
    out.writeObject<T>(&value);
  }
}

template <typename T>
void InPredicate<T>::readData(serialization::ObjectDataInput&) {
  refuseReadData("InPredicate::readData");
}

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_INPREDICATE_INL_H_
