// TruePredicate: its identified form (class 14, no fields).
#include "korvane/client/query/TruePredicate.h"

namespace korvane {
namespace client {
namespace query {

int TruePredicate::getFactoryId() const { return kPredicateFactoryId; }

int TruePredicate::getClassId() const { return 14; }

void TruePredicate::writeData(serialization::ObjectDataOutput&) const {}

void TruePredicate::readData(serialization::ObjectDataInput&) { refuseReadData("TruePredicate::readData"); }

}  // namespace query
}  // namespace client
}  // namespace korvane
