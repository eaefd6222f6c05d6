/*
 * Checks where a client property takes its text from and how the typed readers turn that text into
 * values. The tests put a text into a ClientConfig or the environment, build a ClientProperty over
 * it with a default, and compare what a reader returns. Plain readers give 0 for text they reject,
 * while the readers with a default or a range replace it. Warnings are observed by capturing
 * standard output around the read.
 */
#include "korvane/client/ClientProperty.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "korvane/client/ClientConfig.h"
#include "korvane/client/ClientProperties.h"
#include "unit/util/StdoutCapture.h"

namespace korvane {
namespace client {
namespace {

// Sets an environment variable for the length of a test.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
    // The last argument makes setenv overwrite a value that is already there.
    setenv(name.c_str(), value.c_str(), 1);
  }
  // Removes the variable rather than putting back an earlier value, so use this class for names
  // that are not set outside the test.
  ~ScopedEnv() { unsetenv(name_.c_str()); }

 private:
  // A copy, because the constructor's argument may be a temporary and the destructor still needs
  // the name.
  std::string name_;
};

// Holds only while none of these properties is set in the environment the tests run in.
TEST(ClientPropertyTest, DefaultsWithoutConfigurationOrEnvironment) {
  ClientConfig config;
  ClientProperties properties(config);
  EXPECT_EQ("60", properties.getHeartbeatTimeout().getString());
  EXPECT_EQ("10", properties.getHeartbeatInterval().getString());
  EXPECT_EQ("20", properties.getRetryCount().getString());
  EXPECT_EQ("1", properties.getRetryWaitTime().getString());
  EXPECT_EQ("korvane_client_request_retry_count", properties.getRetryCount().getName());
}

TEST(ClientPropertyTest, ConfigurationWinsOverEnvironmentWhichWinsOverDefault) {
  ScopedEnv env("korvane_client_test_property", "7");
  ClientConfig config;
  // The configuration has no such property yet, so the environment's 7 beats the default 3. Once
  // the property is set to 9 below, that wins although the variable is still there.
  EXPECT_EQ("7", ClientProperty(config, "korvane_client_test_property", "3").getValue());
  config.setProperty("korvane_client_test_property", "9");
  EXPECT_EQ("9", ClientProperty(config, "korvane_client_test_property", "3").getValue());
  EXPECT_EQ("3", ClientProperty(config, "korvane_client_unset_property", "3").getValue());
}

TEST(ClientPropertyTest, EmptyEnvironmentValueCountsAsSet) {
  // The variable exists with an empty value, which differs from being absent: the result is the
  // empty text and not the default 3.
  ScopedEnv env("korvane_client_test_property", "");
  ClientConfig config;
  EXPECT_EQ("", ClientProperty(config, "korvane_client_test_property", "3").getValue());
}

TEST(ClientPropertyTest, ReadsOnlyWholeDecimalNumbers) {
  struct Case {
    const char* text;
    int expected;
  };
  // Blanks around the number and a sign are accepted, but anything else besides digits rejects the
  // whole text instead of keeping its leading part: 12abc gives 0, not 12. The largest int is
  // read, and one more is rejected rather than wrapped or clamped.
  const Case cases[] = {{"42", 42},
                        {" 42 ", 42},
                        {"+5", 5},
                        {"-5", -5},
                        {"0", 0},
                        {"12abc", 0},
                        {"abc", 0},
                        {"", 0},
                        {" ", 0},
                        {"1 2", 0},
                        {"2147483647", 2147483647},
                        {"2147483648", 0},
                        {"-", 0},
                        {"0x10", 0},
                        {"99999999999999999999", 0}};
  ClientConfig config;
  for (const Case& c : cases) {
    config.setProperty("p", c.text);
    // The default 1 never shows up here: a rejected text gives 0, so this reader alone cannot tell
    // it from a real zero.
    EXPECT_EQ(c.expected, ClientProperty(config, "p", "1").getInteger()) << "'" << c.text << "'";
  }
}

TEST(ClientPropertyTest, ReadersFallBackToTheDefaultForZeroNegativeAndRejectedTexts) {
  ClientConfig config;
  // A real zero, a negative number, a rejected text and an empty one all end in the default, so
  // such a property cannot be switched off by setting it to 0.
  const char* fallbacks[] = {"0", "-3", "12abc", ""};
  for (const char* text : fallbacks) {
    config.setProperty("p", text);
    EXPECT_EQ(60, ClientProperty(config, "p", "60").getIntegerOrDefault("60")) << "'" << text << "'";
  }
  config.setProperty("p", "20");
  EXPECT_EQ(20, ClientProperty(config, "p", "60").getIntegerOrDefault("60"));
}

TEST(ClientPropertyTest, RejectedTextIsReportedWithAWarning) {
  ClientConfig config;
  config.setProperty("korvane_client_heartbeat_interval", "10s");
  ClientProperty property(config, "korvane_client_heartbeat_interval", "10");
  // Started after the property is built, so the warning has to come from the read itself.
  testing::StdoutCapture capture;
  EXPECT_EQ(10, property.getIntegerOrDefault("10"));
  const std::string out = capture.text();
  EXPECT_NE(std::string::npos, out.find("WARNING"));
  EXPECT_NE(std::string::npos, out.find("korvane_client_heartbeat_interval"));
}

// Zero and negative numbers mean the default and pass silently. A positive number outside the
// range moves to the nearer limit with a warning, as 1 to 2 and 61 to 60, and unreadable text such
// as 1s gives the default 10 with a warning.
TEST(ClientPropertyTest, RangedReaderClampsToItsLimitsWithAWarning) {
  struct Case {
    const char* text;
    int expected;
    bool warned;
  };
  // Range 2..60, default 10.
  const Case cases[] = {{"5", 5, false},  {"2", 2, false},          {"60", 60, false},
                        {"0", 10, false}, {"-3", 10, false},        {"1", 2, true},
                        {"61", 60, true}, {"2147483647", 60, true}, {"1s", 10, true}};
  ClientConfig config;
  for (const Case& c : cases) {
    config.setProperty("korvane_client_request_retry_wait_time", c.text);
    ClientProperty property(config, "korvane_client_request_retry_wait_time", "10");
    // A new capture for each case, so a warning from one text cannot count for the next.
    testing::StdoutCapture capture;
    const int value = property.getIntegerInRange("10", 2, 60);
    const std::string out = capture.text();
    EXPECT_EQ(c.expected, value) << "'" << c.text << "'";
    EXPECT_EQ(c.warned, out.find("WARNING") != std::string::npos) << "'" << c.text << "': " << out;
    if (c.warned) {
      EXPECT_NE(std::string::npos, out.find("korvane_client_request_retry_wait_time")) << out;
    }
  }
}

TEST(ClientPropertyTest, ByteBooleanAndLongAccessors) {
  ClientConfig config;
  config.setProperty("p", " 7");
  // The byte is the character code of the digit, 55 for 7, and not the number; the leading blank
  // is skipped. An empty text gives 0, as the last check shows.
  EXPECT_EQ(55, ClientProperty(config, "p", "0").getByte());
  config.setProperty("p", "1");
  EXPECT_TRUE(ClientProperty(config, "p", "0").getBoolean());
  config.setProperty("p", "0");
  EXPECT_FALSE(ClientProperty(config, "p", "0").getBoolean());
  config.setProperty("p", "true");
  // The boolean follows the number, so the word true counts as false just as 0 does.
  EXPECT_FALSE(ClientProperty(config, "p", "0").getBoolean());
  config.setProperty("p", "-2147483648");
  EXPECT_EQ(-2147483648L, ClientProperty(config, "p", "0").getLong());
  config.setProperty("p", "");
  EXPECT_EQ(0, ClientProperty(config, "p", "0").getByte());
}

}  // namespace
}  // namespace client
}  // namespace korvane
