// NotPredicate: its identified form (class 10).
#include "korvane/client/query/NotPredicate.h"

#include <utility>

#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {
namespace query {

// Wraps one predicate, which it takes over from the caller, and writes it as a nested object under
// class id 10. The caller's pointer is null afterwards.
NotPredicate::NotPredicate(std::unique_ptr<Predicate> predicate) : predicate_(std::move(predicate)) {}

NotPredicate::~NotPredicate() {}

int NotPredicate::getFactoryId() const { return kPredicateFactoryId; }

int NotPredicate::getClassId() const { return 10; }

void NotPredicate::writeData(serialization::ObjectDataOutput& out) const {
  // Passes a bare pointer for the write only; predicate_ keeps ownership.
  out.writeObject<Predicate>(predicate_.get());
}

void NotPredicate::readData(serialization::ObjectDataInput&) { refuseReadData("NotPredicate::readData"); }

}  // namespace query
}  // namespace client
}  // namespace korvane
