// GreaterLessPredicate: an attribute below or above a value.
#ifndef KORVANE_CLIENT_QUERY_GREATERLESSPREDICATE_H_
#define KORVANE_CLIENT_QUERY_GREATERLESSPREDICATE_H_

#include <string>

#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {
namespace query {

// less true asks for attribute values below `value`, false for values above it; equal lets values equal to
// `value` match too. Written as text attributeName, object value, bool equal, bool less.
template <typename T>
class GreaterLessPredicate : public Predicate {
 public:
  GreaterLessPredicate(const std::string& attributeName, const T& value, bool equal, bool less);

  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(serialization::ObjectDataOutput& out) const override;
  // Throws IException: the client never reads predicates.
  void readData(serialization::ObjectDataInput& in) override;

 private:
  std::string attributeName_;
  T value_;
  bool equal_;
  bool less_;
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#include "korvane/client/query/GreaterLessPredicate-inl.h"

#endif  // KORVANE_CLIENT_QUERY_GREATERLESSPREDICATE_H_
