// RegexPredicate: its identified form (class 12).
#include "korvane/client/query/RegexPredicate.h"

#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {
namespace query {

// Holds copies of an attribute name and a regular expression and writes them as its body under
// class id 12; the expression is not compiled here, so a malformed one raises no error.
RegexPredicate::RegexPredicate(const std::string& attributeName, const std::string& regex)
    : attributeName_(attributeName), regex_(regex) {}

int RegexPredicate::getFactoryId() const { return kPredicateFactoryId; }

int RegexPredicate::getClassId() const { return 12; }

void RegexPredicate::writeData(serialization::ObjectDataOutput& out) const {
  // Name first, then expression: order alone separates them.
  out.writeUTF(&attributeName_);
  out.writeUTF(&regex_);
}

void RegexPredicate::readData(serialization::ObjectDataInput&) { refuseReadData("RegexPredicate::readData"); }

}  // namespace query
}  // namespace client
}  // namespace korvane
