// NotPredicate: matches when its child does not.
#ifndef KORVANE_CLIENT_QUERY_NOTPREDICATE_H_
#define KORVANE_CLIENT_QUERY_NOTPREDICATE_H_

#include <memory>

#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {
namespace query {

// Owns its child; not copyable. Written as the child as an object (type id 0 alone when it is empty).
class NotPredicate : public Predicate {
 public:
  // Takes `predicate` over; the pointer passed is left empty.
  explicit NotPredicate(std::unique_ptr<Predicate> predicate);
  ~NotPredicate() override;

  NotPredicate(const NotPredicate&) = delete;
  NotPredicate& operator=(const NotPredicate&) = delete;

  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(serialization::ObjectDataOutput& out) const override;
  // Throws IException: the client never reads predicates.
  void readData(serialization::ObjectDataInput& in) override;

 private:
  std::unique_ptr<Predicate> predicate_;
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_NOTPREDICATE_H_
