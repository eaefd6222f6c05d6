// AndPredicate: matches when every child matches.
#ifndef KORVANE_CLIENT_QUERY_ANDPREDICATE_H_
#define KORVANE_CLIENT_QUERY_ANDPREDICATE_H_

#include <memory>
#include <vector>

#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {
namespace query {

// Owns its children and deletes each once; not copyable. Written as int number of children, then each
// child in the order added as an object (type id -2 and its identified form; an empty child as type id 0).
class AndPredicate : public Predicate {
 public:
  AndPredicate();
  ~AndPredicate() override;

  AndPredicate(const AndPredicate&) = delete;
  AndPredicate& operator=(const AndPredicate&) = delete;

  // Appends `predicate`, taking it over (the pointer passed is left empty); returns this predicate so that
  // calls chain.
  AndPredicate& add(std::unique_ptr<Predicate> predicate);

  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(serialization::ObjectDataOutput& out) const override;
  // Throws IException: the client never reads predicates.
  void readData(serialization::ObjectDataInput& in) override;

 private:
  std::vector<std::unique_ptr<Predicate> > predicates_;
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_ANDPREDICATE_H_
