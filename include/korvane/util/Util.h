// Small free helpers shared by the whole library: clocks, sleeps, thread ids, bounded formatting and text.
#ifndef KORVANE_UTIL_UTIL_H_
#define KORVANE_UTIL_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace korvane {
namespace util {

// The POSIX id of the calling thread, as the logger prints it.
long getThreadId();

// Sleeps `milliseconds` (negative counts as 0). Inside a `Thread` a sleep also ends when that thread is
// cancelled, by throwing `ThreadCancelled` (see Thread.h); `Thread::wakeup` does not shorten it.
void sleepmillis(int64_t milliseconds);
// Sleeps `seconds` (negative counts as 0), as `sleepmillis`.
void sleep(int64_t seconds);

// Milliseconds since 1970-01-01 00:00 UTC on the wall clock.
int64_t currentTimeMillis();
// Milliseconds on the monotonic clock, from an arbitrary origin; for measuring time-outs.
int64_t monotonicTimeMillis();

// Converts `clock` to local time in `result` with the thread-safe system call. Returns 0 on success,
// -1 on failure.
int localtime(const time_t* clock, struct tm* result);

// The platform's re-entrant tokenizer: the next token or null; `savePosition` carries the state.
char* strtok(char* text, const char* delimiters, char** savePosition);

// Formats like vsnprintf: writes at most `size` bytes, always terminates when `size` is not 0, and returns
// the length the whole text would have (negative on an encoding error). The compiler checks the arguments
// against the format.
int snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// How many of the `n` bytes at `bytes` lead before the first one of 0x80 or more: a run of one-byte UTF-8
// characters, found 32 bytes at a time.
size_t asciiPrefixLength(const void* bytes, size_t n);

// Long strings are checked and copied in blocks of this size, which stay in the first-level cache between
// the two.
constexpr size_t kAsciiCopyBlock = 16 * 1024;

// Turns the quoted build-date text ("\"2026-12-19\"") into the eight digits the start-up line prints.
// A quoted "NOT_FOUND" stays "NOT_FOUND".
void gitDateToKorvaneLogDate(std::string& date);

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_UTIL_H_
