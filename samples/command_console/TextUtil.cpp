// Text helpers of the console; the templates are instantiated here for the types the console reads.
#include "TextUtil.h"

#include <sstream>

bool equals(const std::string& a, const std::string& b) { return a == b; }

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  // compare clips the range to the end of the text, so a text shorter than the prefix is unequal
  // and does not throw.
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  // The size test must come first: for a longer suffix the unsigned subtraction would wrap and
  // compare would throw std::out_of_range.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> split(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  std::string::size_type start = 0;
  std::string::size_type end;
  while ((end = text.find(delimiter, start)) != std::string::npos) {
    pieces.push_back(text.substr(start, end - start));
    // At most one past the last character, so the final substr is valid: "a " split at blanks
    // gives "a" and an empty piece.
    start = end + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

template <typename T>
T toValue(const std::string& text) {
  std::istringstream in(text);
  T value = T();
  in >> value;
  return value;
}

template <typename T>
std::string toString(T value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The template bodies are visible only in this file, so using another type elsewhere fails to link
// until it is listed here.
template bool toValue<bool>(const std::string& text);
template int toValue<int>(const std::string& text);
template long toValue<long>(const std::string& text);
template std::string toString<int>(int value);
template std::string toString<long long>(long long value);
