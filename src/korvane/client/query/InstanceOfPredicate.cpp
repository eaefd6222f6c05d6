// InstanceOfPredicate: its identified form (class 8).
#include "korvane/client/query/InstanceOfPredicate.h"

#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {
namespace query {

// Holds a copy of a class name and writes it as the whole body under class id 8; the name is not
// checked here.
InstanceOfPredicate::InstanceOfPredicate(const std::string& className) : className_(className) {}

int InstanceOfPredicate::getFactoryId() const { return kPredicateFactoryId; }

int InstanceOfPredicate::getClassId() const { return 8; }

void InstanceOfPredicate::writeData(serialization::ObjectDataOutput& out) const { out.writeUTF(&className_); }

// Nothing is taken from the input: refuseReadData throws an IException, so className_ keeps its
// constructor value.
void InstanceOfPredicate::readData(serialization::ObjectDataInput&) {
  refuseReadData("InstanceOfPredicate::readData");
}

}  // namespace query
}  // namespace client
}  // namespace korvane
