// Small free helpers shared by the whole library: clocks, sleeps, thread ids and bounded formatting.
#ifndef KORVANE_UTIL_UTIL_H_
#define KORVANE_UTIL_UTIL_H_

#include <string>

namespace korvane {
namespace util {

// Turns the quoted build-date text ("\"2026-12-19\"") into the eight digits the start-up line prints.
// A quoted "NOT_FOUND" stays "NOT_FOUND".
void gitDateToKorvaneLogDate(std::string& date);

}  // namespace util
}  // namespace korvane

#endif  // KORVANE_UTIL_UTIL_H_
