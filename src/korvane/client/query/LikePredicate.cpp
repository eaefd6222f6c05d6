// LikePredicate: its identified form (class 5).
#include "korvane/client/query/LikePredicate.h"

#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {
namespace query {

// Holds copies of an attribute name and an expression and writes them as its body; it differs from
// ILikePredicate here only in its class id, 5 instead of 6.
LikePredicate::LikePredicate(const std::string& attributeName, const std::string& expression)
    : attributeName_(attributeName), expression_(expression) {}

int LikePredicate::getFactoryId() const { return kPredicateFactoryId; }

int LikePredicate::getClassId() const { return 5; }

// The attribute name must go first, as the two strings carry no label.
void LikePredicate::writeData(serialization::ObjectDataOutput& out) const {
  out.writeUTF(&attributeName_);
  out.writeUTF(&expression_);
}

void LikePredicate::readData(serialization::ObjectDataInput&) { refuseReadData("LikePredicate::readData"); }

}  // namespace query
}  // namespace client
}  // namespace korvane
