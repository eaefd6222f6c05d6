// SqlPredicate: a whole condition in the members' query language.
#ifndef KORVANE_CLIENT_QUERY_SQLPREDICATE_H_
#define KORVANE_CLIENT_QUERY_SQLPREDICATE_H_

#include <string>

#include "korvane/client/query/Predicate.h"

namespace korvane {
namespace client {
namespace query {

// The text is sent as given; the library never splices anything into it. Written as text sql.
//
// Never splice outside input (user text, request parameters) into the text: it can change what the query
// selects (an injected "OR" widens it). Carry such values with the typed predicates (EqualPredicate, ...).
class SqlPredicate : public Predicate {
 public:
  explicit SqlPredicate(const std::string& sql);

  int getFactoryId() const override;
  int getClassId() const override;
  void writeData(serialization::ObjectDataOutput& out) const override;
  // Throws IException: the client never reads predicates.
  void readData(serialization::ObjectDataInput& in) override;

 private:
  std::string sql_;
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_SQLPREDICATE_H_
