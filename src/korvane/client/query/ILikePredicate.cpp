// ILikePredicate: its identified form (class 6).
#include "korvane/client/query/ILikePredicate.h"

#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {
namespace query {

// Holds copies of an attribute name and an expression and writes them as its body under class id
// 6; the expression is not checked or evaluated here.
ILikePredicate::ILikePredicate(const std::string& attributeName, const std::string& expression)
    : attributeName_(attributeName), expression_(expression) {}

int ILikePredicate::getFactoryId() const { return kPredicateFactoryId; }

int ILikePredicate::getClassId() const { return 6; }

void ILikePredicate::writeData(serialization::ObjectDataOutput& out) const {
  // Both are bare strings, so only this order tells the name from the expression.
  out.writeUTF(&attributeName_);
  out.writeUTF(&expression_);
}

// Ends in the IException thrown by refuseReadData.
void ILikePredicate::readData(serialization::ObjectDataInput&) { refuseReadData("ILikePredicate::readData"); }

}  // namespace query
}  // namespace client
}  // namespace korvane
