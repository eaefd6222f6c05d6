// The predicate base: the one refusal every kind gives to readData.
#include "korvane/client/query/Predicate.h"

#include "korvane/client/exception/IException.h"

namespace korvane {
namespace client {
namespace query {

Predicate::~Predicate() {}

void Predicate::refuseReadData(const char* source) {
  throw exception::IException(source, "Client should not need to use readData method!!!");
}

}  // namespace query
}  // namespace client
}  // namespace korvane
