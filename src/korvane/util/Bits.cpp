// Bits.
#include "korvane/util/Bits.h"

namespace korvane {
namespace util {

Bits::~Bits() = default;

}  // namespace util
}  // namespace korvane
