// The iteration names of paged queries.
#include "korvane/client/query/IterationType.h"

namespace korvane {
namespace client {
namespace query {

const char* const IterationNames[3] = {"KEY", "VALUE", "ENTRY"};

const char* getIterationName(IterationType type) {
  const int index = static_cast<int>(type);
  return index >= 0 && index < 3 ? IterationNames[index] : IterationNames[1];
}

}  // namespace query
}  // namespace client
}  // namespace korvane
