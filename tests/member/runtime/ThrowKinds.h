// The kinds of failure a listener may throw, for the suites that check nothing of it escapes the library.
#ifndef KORVANE_TESTS_MEMBER_RUNTIME_THROWKINDS_H_
#define KORVANE_TESTS_MEMBER_RUNTIME_THROWKINDS_H_

#include <functional>
#include <stdexcept>
#include <vector>

#include "korvane/client/exception/ProtocolExceptions.h"

namespace korvane {
namespace client {
namespace test {

struct ThrowKind {
  const char* name;
  std::function<void()> raise;
};

// The library's own exception, a standard one, and a value of no exception type at all.
inline std::vector<ThrowKind> throwKinds() {
  return {
      {"IException", [] { throw exception::IllegalStateException("Listener", "listener failure"); }},
      {"std::exception", [] { throw std::runtime_error("listener failure"); }},
      {"other", [] { throw 42; }},
  };
}

}  // namespace test
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_TESTS_MEMBER_RUNTIME_THROWKINDS_H_
