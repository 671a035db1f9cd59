// The test support's own checks: a program that misbehaves is stopped, and said to be.
#include "process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace testsupport;

TEST(ProcessTest, RunawayWritersAndHangsAreKilledAndSaidToBe) {
  const struct {
    const char* name;
    const char* script;
    bool overflowed;
    bool timedOut;
  } cases[] = {
      {"writes past the cap, then sleeps", "head -c 3000000 /dev/zero; sleep 5", true, false},
      {"writes past the cap on standard error", "head -c 3000000 /dev/zero >&2; sleep 5", true,
       false},
      {"writes under the cap, then hangs", "head -c 1000 /dev/zero; sleep 5", false, true},
      {"writes under the cap and ends", "head -c 1000 /dev/zero", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({"/bin/sh", "-c", c.script});
    options.outputLimit = 1 << 20;
    const auto result = run(options, {}, 3s);
    EXPECT_EQ(result.overflowed, c.overflowed) << result.describe();
    EXPECT_EQ(result.timedOut, c.timedOut) << result.describe();
    EXPECT_EQ(result.exited(), !c.overflowed && !c.timedOut);
    if (result.exited()) {
      EXPECT_EQ(result.output.size(), 1000u);
    }
  }
}

TEST(ProcessTest, EnvironmentSettingsReplaceInheritedOnes) {
  ProcessOptions options({"/bin/sh", "-c", "printf '%s|%s' \"$PATH\" \"$PROBE\""});
  options.environment = {"PATH=/first", "PROBE=one", "PATH=/bin:/usr/bin"};
  const auto result = run(options);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.output, "/bin:/usr/bin|one");
}

TEST(ProcessTest, SetUpThatFailsInTheChildIsReportedWithItsErrno) {
  const struct {
    const char* name;
    std::string program;
    std::string directory;
    const char* expected;
  } cases[] = {
      {"no such program", "/nonexistent/program", "", "/nonexistent/program: errno 2\n"},
      {"no such working directory", "/bin/true", "/nonexistent", "/nonexistent: errno 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({c.program});
    options.workingDirectory = c.directory;
    const auto result = run(options);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 127);
    EXPECT_EQ(result.errors, c.expected);
  }
}

}  // namespace
