// The index check shared by the result arrays.
#ifndef KORVANE_CLIENT_IMPL_RESULTARRAYINDEX_H_
#define KORVANE_CLIENT_IMPL_RESULTARRAYINDEX_H_

#include <cstddef>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace impl {

// Throws IllegalArgumentException from `source` ("DataArrayImpl", "EntryArrayImpl") when `index` is not below
// `size`; the message names the index (and the largest allowed one when there is one).
inline void checkResultArrayIndex(const char* source, size_t index, size_t size) {
  if (index < size) {
    return;
  }
  char message[200];
  if (size == 0) {
    util::snprintf(message, sizeof(message),
                   "The are no elements in the array, you should not try accessing any element of the array. "
                   "Provided index (%lu) id out of range.",
                   static_cast<unsigned long>(index));
  } else {
    util::snprintf(message, sizeof(message),
                   "Provided index (%lu) id out of range. Maximum allowed index is %lu",
                   static_cast<unsigned long>(index), static_cast<unsigned long>(size - 1));
  }
  throw exception::IllegalArgumentException(source, message);
}

}  // namespace impl
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_IMPL_RESULTARRAYINDEX_H_
