// BetweenPredicate: an attribute between two bounds, both included.
#ifndef KORVANE_CLIENT_QUERY_BETWEENPREDICATE_H_
#define KORVANE_CLIENT_QUERY_BETWEENPREDICATE_H_

#include <string>

#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {
namespace query {

// Matches when from <= attribute <= to. Written as text attributeName, object to, object from (the upper
// bound first). T is a type ObjectDataOutput::writeObject can write (int, std::string, ...).
template <typename T>
class BetweenPredicate : public Predicate {
 public:
  BetweenPredicate(const std::string& attributeName, const T& from, const T& to);

  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(serialization::ObjectDataOutput& out) const override;
  // Throws IException: the client never reads predicates.
  void readData(serialization::ObjectDataInput& in) override;

 private:
  std::string attributeName_;
  T from_;
  T to_;
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#include "korvane/client/query/BetweenPredicate-inl.h"

#endif  // KORVANE_CLIENT_QUERY_BETWEENPREDICATE_H_
