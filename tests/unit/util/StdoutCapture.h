// Test helper: redirects the process's standard output into a temporary file and hands back what was written.
#ifndef KORVANE_TESTS_UNIT_UTIL_STDOUTCAPTURE_H_
#define KORVANE_TESTS_UNIT_UTIL_STDOUTCAPTURE_H_

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace korvane {
namespace testing {

class StdoutCapture {
 public:
  StdoutCapture() : file_(std::tmpfile()), saved_(-1) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(fileno(file_), STDOUT_FILENO);
  }
  ~StdoutCapture() {
    restore();
    std::fclose(file_);
  }

  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Ends the capture and returns everything written to standard output since construction.
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file_)) > 0) {
      out.append(chunk, n);
    }
    return out;
  }

  // The captured text split into lines, without their newlines.
  std::vector<std::string> lines() {
    std::vector<std::string> result;
    std::istringstream in(text());
    std::string line;
    while (std::getline(in, line)) {
      result.push_back(line);
    }
    return result;
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      std::fflush(stdout);
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
      saved_ = -1;
    }
  }

  std::FILE* file_;
  int saved_;
};

}  // namespace testing
}  // namespace korvane

#endif  // KORVANE_TESTS_UNIT_UTIL_STDOUTCAPTURE_H_
