// One named tuning value of the client, resolved once from the configuration, the environment or a default.
#ifndef KORVANE_CLIENT_CLIENTPROPERTY_H_
#define KORVANE_CLIENT_CLIENTPROPERTY_H_

#include <string>

namespace korvane {
namespace client {

class ClientConfig;

// Immutable once built; any thread may read it.
class ClientProperty {
 public:
  // Value: the configuration's entry for `name`, else the environment variable of that exact name (an empty
  // text counts as set), else `defaultValue`.
  ClientProperty(ClientConfig& config, const std::string& name, const std::string& defaultValue);

  std::string getName() const;
  std::string getValue() const;
  std::string getString() const;

  // The value read strictly as a decimal number: optional blanks around an optional sign and digits, and
  // nothing else. A text that is not such a number, or does not fit the type, gives 0, which every reader in
  // the library replaces by the property's default.
  int getInteger() const;
  long getLong() const;
  // true for 1, false for 0 and for anything else.
  bool getBoolean() const;
  // The character code of the first non-blank character; 0 for a blank text.
  unsigned char getByte() const;

  // What the library's readers use: getInteger, except that a result of 0 or less gives `defaultValue` read
  // the same way. A text rejected by the strict reading is reported with a WARNING line naming the property.
  int getIntegerOrDefault(const std::string& defaultValue) const;
  // getIntegerOrDefault held to `minimum`..`maximum`: a value outside is replaced by the nearer limit, with
  // a WARNING line naming the property. REQUIRES: minimum <= maximum.
  int getIntegerInRange(const std::string& defaultValue, int minimum, int maximum) const;

 private:
  std::string name_;
  std::string value_;
};

}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_CLIENTPROPERTY_H_
