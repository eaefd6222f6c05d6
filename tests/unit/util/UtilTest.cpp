#include <gtest/gtest.h>

#include <string>

#include "korvane/util/Util.h"

namespace korvane {
namespace util {
namespace {

TEST(UtilTest, GitDateToLogDate) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\"2026-12-19\"", "20261219"},
      {"\"NOT_FOUND\"", "NOT_FOUND"},
      {"2026-12-19", "20261219"},
      {"\"\"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    gitDateToKorvaneLogDate(text);
    EXPECT_EQ(c.out, text) << c.in;
  }
}

}  // namespace
}  // namespace util
}  // namespace korvane
