// Template definitions of EqualPredicate; included by EqualPredicate.h only.
#ifndef KORVANE_CLIENT_QUERY_EQUALPREDICATE_INL_H_
#define KORVANE_CLIENT_QUERY_EQUALPREDICATE_INL_H_

#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {
namespace query {

// Holds copies of an attribute name and a value, and writes them in that order under class id 3.
// The value goes through writeObject<T>, so T decides how it is encoded.
template <typename T>
EqualPredicate<T>::EqualPredicate(const std::string& attributeName, const T& value)
    : attributeName_(attributeName), value_(value) {}

template <typename T>
int EqualPredicate<T>::getFactoryId() const {
  return kPredicateFactoryId;
}

template <typename T>
int EqualPredicate<T>::getClassId() const {
  // The inequality test writes the same two fields, so this id is what keeps the two kinds apart
  // on the stream.
  return 3;
}

template <typename T>
void EqualPredicate<T>::writeData(serialization::ObjectDataOutput& out) const {
  out.writeUTF(&attributeName_);
  out.writeObject<T>(&value_);
}

template <typename T>
void EqualPredicate<T>::readData(serialization::ObjectDataInput&) {
  refuseReadData("EqualPredicate::readData");
}

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_EQUALPREDICATE_INL_H_
