// What the member noticed: errors (faults of the peer or of the member itself, which fixtures check) and
// notes (things worth a log line, such as an unknown request type). Member threads report here instead of
// asserting.
#ifndef KORVANE_TESTMEMBER_SERVER_DIAGNOSTICS_H_
#define KORVANE_TESTMEMBER_SERVER_DIAGNOSTICS_H_

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace korvane {
namespace testmember {

// Thread-safe. The optional echo callback (for the standalone program) runs on the reporting thread, outside
// the lock.
class Diagnostics {
 public:
  Diagnostics() = default;
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  void error(const std::string& text);
  void note(const std::string& text);
  std::vector<std::string> errors() const;
  std::vector<std::string> notes() const;
  // Returns the errors and forgets them (for tests that provoke one on purpose).
  std::vector<std::string> takeErrors();
  void setEcho(std::function<void(const std::string&)> echo);

 private:
  mutable std::mutex mu_;
  std::vector<std::string> errors_;
  std::vector<std::string> notes_;
  std::function<void(const std::string&)> echo_;
};

}  // namespace testmember
}  // namespace korvane

#endif  // KORVANE_TESTMEMBER_SERVER_DIAGNOSTICS_H_
