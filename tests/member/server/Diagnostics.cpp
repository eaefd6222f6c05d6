// Error and note lists.
#include "member/server/Diagnostics.h"

namespace korvane {
namespace testmember {

namespace {
constexpr size_t kMaxNotes = 10000;
}

// The callback is copied under the lock and called after its release, so an echo that calls back
// into this object does not deadlock on mu_.
void Diagnostics::error(const std::string& text) {
  std::function<void(const std::string&)> echo;
  {
    std::lock_guard<std::mutex> lock(mu_);
    errors_.push_back(text);
    echo = echo_;
  }
  if (echo) echo("error: " + text);
}

void Diagnostics::note(const std::string& text) {
  std::function<void(const std::string&)> echo;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Past the cap a note is no longer stored but is still echoed; errors have no such cap.
    if (notes_.size() < kMaxNotes) notes_.push_back(text);
    echo = echo_;
  }
  if (echo) echo(text);
}

std::vector<std::string> Diagnostics::errors() const {
  std::lock_guard<std::mutex> lock(mu_);
  return errors_;
}

std::vector<std::string> Diagnostics::notes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return notes_;
}

// Reading and emptying are one step under the lock, so an error reported meanwhile lands in this
// result or stays for the next call.
std::vector<std::string> Diagnostics::takeErrors() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  out.swap(errors_);
  return out;
}

void Diagnostics::setEcho(std::function<void(const std::string&)> echo) {
  std::lock_guard<std::mutex> lock(mu_);
  echo_ = std::move(echo);
}

}  // namespace testmember
}  // namespace korvane
