// Predicate: the base of every query condition the client sends to the members.
#ifndef KORVANE_CLIENT_QUERY_PREDICATE_H_
#define KORVANE_CLIENT_QUERY_PREDICATE_H_

#include "korvane/client/serialization/IdentifiedDataSerializable.h"

namespace korvane {
namespace client {
namespace query {

// Factory id of every predicate kind, the paging predicate included.
constexpr int kPredicateFactoryId = -32;

// The members evaluate predicates; the client only writes them, as identified objects of factory -32 and the
// kind's class id. readData of every kind throws IException ("<Kind>::readData", "Client should not need to
// use readData method!!!"). Predicates are plain values owned by the application; one may be serialized from
// any thread while nobody changes it.
class Predicate : public serialization::IdentifiedDataSerializable {
 public:
  ~Predicate() override;

 protected:
  // Throws the IException that readData of every kind throws, with `source` ("SqlPredicate::readData").
  [[noreturn]] static void refuseReadData(const char* source);
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_PREDICATE_H_
