// Compiles every operation of the typed map front ends for a few key and value types.
#include <string>

#include "korvane/client/IMap.h"
#include "korvane/client/adaptor/RawPointerMap.h"

namespace korvane {
namespace client {

template class IMap<int, std::string>;
template class IMap<std::string, int>;
template class adaptor::RawPointerMap<int, int>;

}  // namespace client
}  // namespace korvane
