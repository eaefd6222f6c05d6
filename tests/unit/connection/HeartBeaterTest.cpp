// Heartbeat decisions and property values as pure logic.
#include "korvane/client/connection/HeartBeater.h"

#include <gtest/gtest.h>

namespace korvane {
namespace client {
namespace connection {
namespace {

// One row of the decision table: `elapsed` is the seconds of silence, the flags are what decide()
// must return for it.
struct DecisionCase {
  int64_t elapsed;
  bool markFailed;
  bool ping;
  bool markSucceeded;
};

// Both limits belong to the quieter side: 10 still counts as success and 60 only pings, while 11
// starts the ping and 61 adds the failure mark. Past the time-out the ping goes on.
TEST(HeartBeaterTest, DecidesFromSilenceWithStrictComparisons) {
  // Interval 10 s, time-out 60 s (the defaults).
  const DecisionCase cases[] = {
      {0, false, false, true},  {10, false, false, true}, {11, false, true, false},
      {60, false, true, false}, {61, true, true, false},  {1000, true, true, false},
  };
  for (const DecisionCase& c : cases) {
    const HeartbeatDecision d = HeartBeater::decide(c.elapsed, 10, 60);
    EXPECT_EQ(c.markFailed, d.markFailed) << c.elapsed;
    EXPECT_EQ(c.ping, d.ping) << c.elapsed;
    EXPECT_EQ(c.markSucceeded, d.markSucceeded) << c.elapsed;
  }
}

// Zero and negative values take the default of 10, 1 is kept as the smallest valid value, and
// anything above 86400 is cut to 86400.
TEST(HeartBeaterTest, PropertyValuesFallBackAndClamp) {
  struct Case {
    int value;
    int expected;
  };
  const Case cases[] = {{0, 10},        {-5, 10},       {20, 20},           {1, 1},
                        {86400, 86400}, {86401, 86400}, {2147483647, 86400}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, HeartBeater::effectiveSeconds(c.value, 10, "korvane_client_heartbeat_interval"))
        << c.value;
  }
}

}  // namespace
}  // namespace connection
}  // namespace client
}  // namespace korvane
