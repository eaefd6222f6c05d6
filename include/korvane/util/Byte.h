// The byte type of blobs, buffers and frames.
#ifndef KORVANE_UTIL_BYTE_H_
#define KORVANE_UTIL_BYTE_H_

namespace korvane {

typedef unsigned char byte;

}  // namespace korvane

#endif  // KORVANE_UTIL_BYTE_H_
