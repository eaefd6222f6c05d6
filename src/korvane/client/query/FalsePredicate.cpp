// FalsePredicate: its identified form (class 13, no fields).
#include "korvane/client/query/FalsePredicate.h"

namespace korvane {
namespace client {
namespace query {

int FalsePredicate::getFactoryId() const { return kPredicateFactoryId; }

int FalsePredicate::getClassId() const { return 13; }

void FalsePredicate::writeData(serialization::ObjectDataOutput&) const {}

void FalsePredicate::readData(serialization::ObjectDataInput&) { refuseReadData("FalsePredicate::readData"); }

}  // namespace query
}  // namespace client
}  // namespace korvane
