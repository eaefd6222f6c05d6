// Text helpers of the console: comparisons, splitting a line into words and reading numbers from words.
#ifndef KORVANE_SAMPLES_COMMAND_CONSOLE_TEXTUTIL_H_
#define KORVANE_SAMPLES_COMMAND_CONSOLE_TEXTUTIL_H_

#include <string>
#include <vector>

// Byte for byte, case-sensitive.
bool equals(const std::string& a, const std::string& b);
bool contains(const std::string& text, const std::string& part);
// An empty prefix always matches.
bool startsWith(const std::string& text, const std::string& prefix);
bool endsWith(const std::string& text, const std::string& suffix);

// The pieces between delimiters, in order, empty ones kept; the rest after the last delimiter is always the
// last piece, so an empty text gives one empty piece.
std::vector<std::string> split(const std::string& text, char delimiter);

// The value the standard stream extraction reads from `text` (leading blanks skipped, reading stops at the
// first character that does not fit: "12abc" gives 12). A text that holds no such value at all gives 0 or
// false; a number out of range gives the nearest limit. A bool is read as a number: "1" true, "0" false,
// any other number true. T: bool, int, long.
template <typename T>
T toValue(const std::string& text);

// The decimal text of `value`. T: int, long long.
template <typename T>
std::string toString(T value);

#endif  // KORVANE_SAMPLES_COMMAND_CONSOLE_TEXTUTIL_H_
