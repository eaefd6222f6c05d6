// The special attribute names of queries.
#include "korvane/client/query/QueryConstants.h"

namespace korvane {
namespace client {
namespace query {

const char* QueryConstants::getKeyAttributeName() { return "__key"; }

const char* QueryConstants::getValueAttributeName() { return "this"; }

}  // namespace query
}  // namespace client
}  // namespace korvane
