// The one guard around application code that the library calls (listener callbacks): nothing a callback
// throws may end a library thread or the process.
#ifndef KORVANE_UTIL_USERCODE_H_
#define KORVANE_UTIL_USERCODE_H_

#include <exception>
#include <string>

// Only libstdc++ names the forced unwinding of a cancelled or exiting thread (pthread_cancel, pthread_exit),
// which a catch-all must pass on; its macro is defined once a standard header is included.
#if defined(__GLIBCXX__)
#include <cxxabi.h>
// Its handler binds a reference to no object (none is thrown), which GCC's null check would report.
#if defined(__has_attribute)
#if __has_attribute(no_sanitize)
#define KORVANE_UTIL_USERCODE_GUARD_ __attribute__((no_sanitize("null")))
#endif
#endif
#endif
#if !defined(KORVANE_UTIL_USERCODE_GUARD_)
#define KORVANE_UTIL_USERCODE_GUARD_
#endif

#include "korvane/client/exception/IException.h"
#include "korvane/util/ILogger.h"
#include "korvane/util/Thread.h"

namespace korvane {
namespace util {

// The text that stands for a thrown object that is no std::exception.
constexpr const char* kUnknownExceptionText = "an exception of unknown type";

// Runs `call()`, which calls application code; returns true when it returned normally. Whatever it
// throws stays here and false is returned: `failed(e, text)` receives it as an IException `e` (the thrown
// one itself when it is one; else an IException with `source` and the std::exception's text, or
// kUnknownExceptionText) and as the text to report (`what()` of the thrown exception, or
// kUnknownExceptionText). Only the calling thread's own cancellation (ThreadCancelled, or the platform's
// forced unwinding where the standard library names it) passes on, so that a cancelled thread still ends.
template <typename Call, typename Failed>
KORVANE_UTIL_USERCODE_GUARD_ bool callUserCode(const char* source, Call&& call, Failed&& failed) {
  try {
    call();
    return true;
  } catch (const client::exception::IException& e) {
    failed(e, e.what());
  } catch (const std::exception& e) {
    failed(client::exception::IException(source, e.what()), e.what());
  } catch (const ThreadCancelled&) {
    throw;
#if defined(__GLIBCXX__)
  } catch (const abi::__forced_unwind&) {
    throw;
#endif
  } catch (...) {
    failed(client::exception::IException(source, kUnknownExceptionText), kUnknownExceptionText);
  }
  return false;
}

// The usual reaction: a failure is logged at WARNING as `describe()` + the text of what was thrown, and
// the caller goes on. `describe` runs only on failure.
template <typename Call, typename Describe>
bool callUserCodeOrWarn(const char* source, Call&& call, Describe&& describe) {
  return callUserCode(source, call, [&describe](const client::exception::IException&, const char* text) {
    ILogger::getLogger()->warning(std::string(describe()) + text);
  });
}

}  // namespace util
}  // namespace korvane

#undef KORVANE_UTIL_USERCODE_GUARD_

#endif  // KORVANE_UTIL_USERCODE_H_
