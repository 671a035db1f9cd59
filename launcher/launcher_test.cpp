#include "launcher.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <string>

namespace {

TEST(LauncherTest, ExitStatusTellsHowTheCommandEnded) {
  const struct {
    const char* name;
    int systemResult;
    int expected;
  } cases[] = {
      {"exited 0", W_EXITCODE(0, 0), 0},
      {"exited 3", W_EXITCODE(3, 0), 3},
      {"exited 42", W_EXITCODE(42, 0), 42},
      {"exited 255", W_EXITCODE(255, 0), 255},
      {"java not found", W_EXITCODE(127, 0), 127},
      {"java not executable", W_EXITCODE(126, 0), 126},
      {"killed by SIGKILL", W_EXITCODE(0, SIGKILL), 128 + SIGKILL},
      {"terminated by SIGTERM", W_EXITCODE(0, SIGTERM), 128 + SIGTERM},
      {"interrupted by SIGINT", W_EXITCODE(0, SIGINT), 128 + SIGINT},
      {"dumped core on SIGQUIT", W_EXITCODE(0, SIGQUIT) | WCOREFLAG, 128 + SIGQUIT},
      {"system failed", -1, launchFailureStatus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exitStatusFor(c.systemResult), c.expected);
  }
}

}  // namespace
