// Template definitions of GreaterLessPredicate; included by GreaterLessPredicate.h only.
#ifndef KORVANE_CLIENT_QUERY_GREATERLESSPREDICATE_INL_H_
#define KORVANE_CLIENT_QUERY_GREATERLESSPREDICATE_INL_H_

#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {
namespace query {

// One class covers four comparisons: the two flags fixed at construction choose the direction and
// whether the bound itself matches. They are sent as data after the name and the value, so all
// four share class id 4.
template <typename T>
GreaterLessPredicate<T>::GreaterLessPredicate(const std::string& attributeName, const T& value, bool equal,
                                              bool less)
    : attributeName_(attributeName), value_(value), equal_(equal), less_(less) {}

template <typename T>
int GreaterLessPredicate<T>::getFactoryId() const {
  return kPredicateFactoryId;
}

template <typename T>
int GreaterLessPredicate<T>::getClassId() const {
  return 4;
}

template <typename T>
void GreaterLessPredicate<T>::writeData(serialization::ObjectDataOutput& out) const {
  out.writeUTF(&attributeName_);
  out.writeObject<T>(&value_);
  // The order of the flags carries meaning. "At least 10" is equal true, less false; with the two
  // writes swapped it would read as equal false, less true, which is "below 10".
  out.writeBoolean(equal_);
  out.writeBoolean(less_);
}

template <typename T>
void GreaterLessPredicate<T>::readData(serialization::ObjectDataInput&) {
  refuseReadData("GreaterLessPredicate::readData");
}

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_GREATERLESSPREDICATE_INL_H_
