// InPredicate: an attribute equal to one of several values.
#ifndef KORVANE_CLIENT_QUERY_INPREDICATE_H_
#define KORVANE_CLIENT_QUERY_INPREDICATE_H_

#include <string>
#include <vector>

#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {
namespace query {

// Keeps its own copy of the values. Written as text attributeName, int number of values, then each value in
// list order as an object. T is a type ObjectDataOutput::writeObject can write.
template <typename T>
class InPredicate : public Predicate {
 public:
  InPredicate(const std::string& attributeName, const std::vector<T>& values);

  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(serialization::ObjectDataOutput& out) const override;
  // Throws IException: the client never reads predicates.
  void readData(serialization::ObjectDataInput& in) override;

 private:
  std::string attributeName_;
  std::vector<T> values_;
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#include "korvane/client/query/InPredicate-inl.h"

#endif  // KORVANE_CLIENT_QUERY_INPREDICATE_H_
