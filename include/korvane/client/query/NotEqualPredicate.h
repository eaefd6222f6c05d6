// NotEqualPredicate: an attribute different from a value.
#ifndef KORVANE_CLIENT_QUERY_NOTEQUALPREDICATE_H_
#define KORVANE_CLIENT_QUERY_NOTEQUALPREDICATE_H_

#include <string>

#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {
namespace query {

// Written as text attributeName, object value. T is a type ObjectDataOutput::writeObject can write.
template <typename T>
class NotEqualPredicate : public Predicate {
 public:
  NotEqualPredicate(const std::string& attributeName, const T& value);

  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(serialization::ObjectDataOutput& out) const override;
  // Throws IException: the client never reads predicates.
  void readData(serialization::ObjectDataInput& in) override;

 private:
  std::string attributeName_;
  T value_;
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#include "korvane/client/query/NotEqualPredicate-inl.h"

#endif  // KORVANE_CLIENT_QUERY_NOTEQUALPREDICATE_H_
