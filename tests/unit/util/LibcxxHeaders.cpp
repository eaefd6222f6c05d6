// Compiled with libc++ instead of libstdc++, syntax only (libcxx_headers.cmake): the public headers must not
// depend on one standard library. Alone with KORVANE_LIBCXX_PROBE it only tells whether libc++ is at hand.
#include <string>

#if !defined(_LIBCPP_VERSION)
#error "not compiled with libc++"
#endif

#if !defined(KORVANE_LIBCXX_PROBE)
#include "korvane/client/KorvaneClient.h"
#include "korvane/util/UserCode.h"
#endif
