// Resolution and strict reading of one named client property.
#include "korvane/client/ClientProperty.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <string>

#include "korvane/client/ClientConfig.h"
#include "korvane/util/ILogger.h"

namespace korvane {
namespace client {

namespace {

// Finds the text of a named property and turns it into a number, flag or byte on demand. The text
// is fixed in the constructor, and the numeric and boolean getters parse it again on each call
// through parseDecimal. The plain ones give 0 or false for text that is not a number in range,
// while getIntegerOrDefault falls back to a default and getIntegerInRange also clamps the result.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Reads the whole text as one decimal number between `minimum` and `maximum`: optional blanks, an optional
// sign, at least one digit, optional blanks, nothing else. The values come from outside the program (the
// environment in particular), so anything else is refused rather than read as far as it goes.
bool parseDecimal(const std::string& text, long long minimum, long long maximum, long long& result) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin])) {
    ++begin;
  }
  while (end > begin && isBlank(text[end - 1])) {
    --end;
  }
  size_t position = begin;
  if (position < end && (text[position] == '+' || text[position] == '-')) {
    ++position;
  }
  // Refuses empty or blank text and a lone sign.
  if (position == end) {
    return false;
  }
  for (size_t i = position; i < end; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      return false;
    }
  }
  // For " +42 " begin is 1 and end is 4, so "+42" is converted; "4 2" and "12a" were refused
  // above.
  const std::string number = text.substr(begin, end - begin);
  // strtoll reports overflow through errno and does not clear it on success, so an ERANGE left by
  // an earlier call would be taken for a failure.
  errno = 0;
  char* stop = nullptr;
  const long long value = std::strtoll(number.c_str(), &stop, 10);
  if (errno == ERANGE || stop == nullptr || *stop != '\0' || value < minimum || value > maximum) {
    return false;
  }
  result = value;
  return true;
}

}  // namespace

ClientProperty::ClientProperty(ClientConfig& config, const std::string& name, const std::string& defaultValue)
    : name_(name) {
  const std::map<std::string, std::string>& properties = config.getProperties();
  std::map<std::string, std::string>::const_iterator it = properties.find(name);
  // A configured value wins over the environment, and the environment over the default; an empty
  // value counts as set in both places.
  if (it != properties.end()) {
    value_ = it->second;
    return;
  }
  const char* environmentValue = std::getenv(name.c_str());
  value_ = environmentValue != nullptr ? std::string(environmentValue) : defaultValue;
}

std::string ClientProperty::getName() const { return name_; }

std::string ClientProperty::getValue() const { return value_; }

std::string ClientProperty::getString() const { return value_; }

int ClientProperty::getInteger() const {
  long long value = 0;
  return parseDecimal(value_, INT_MIN, INT_MAX, value) ? static_cast<int>(value) : 0;
}

long ClientProperty::getLong() const {
  long long value = 0;
  return parseDecimal(value_, LONG_MIN, LONG_MAX, value) ? static_cast<long>(value) : 0L;
}

bool ClientProperty::getBoolean() const {
  long long value = 0;
  return parseDecimal(value_, INT_MIN, INT_MAX, value) && value == 1;
}

unsigned char ClientProperty::getByte() const {
  // Takes the first character that is not blank, without parsing a number: "7" gives the character
  // code of '7'.
  for (char c : value_) {
    if (!isBlank(c)) {
      return static_cast<unsigned char>(c);
    }
  }
  return 0;
}

int ClientProperty::getIntegerOrDefault(const std::string& defaultValue) const {
  long long value = 0;
  if (!parseDecimal(value_, INT_MIN, INT_MAX, value)) {
    util::ILogger::getLogger()->warning("Ignoring the value of client property " + name_ +
                                        ": it is not a decimal integer. Using the default " + defaultValue +
                                        ".");
    value = 0;
  }
  // Zero and negative numbers also select the default, but without the warning: with a default of
  // "60", both "0" and "-5" give 60.
  if (value <= 0) {
    long long fallback = 0;
    parseDecimal(defaultValue, INT_MIN, INT_MAX, fallback);
    return static_cast<int>(fallback);
  }
  return static_cast<int>(value);
}

int ClientProperty::getIntegerInRange(const std::string& defaultValue, int minimum, int maximum) const {
  const int value = getIntegerOrDefault(defaultValue);
  if (value >= minimum && value <= maximum) {
    return value;
  }
  // The default goes through the same check as a configured value. With a range of 1 to 100, "500"
  // gives 100.
  const int clamped = value < minimum ? minimum : maximum;
  util::ILogger::getLogger()->warning(name_ + " of " + std::to_string(value) + " is out of range, using " +
                                      std::to_string(clamped));
  return clamped;
}

}  // namespace client
}  // namespace korvane
