/*
 * Checks one table of std::system results and errno values against exitStatusFor and
 * commandNotStarted, which must agree on each row; no process is started.
 */
#include "launcher.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace {

TEST(LauncherTest, ExitStatusTellsHowTheCommandEnded) {
  const struct {
    const char* name;
    // A wait status, not an exit code: W_EXITCODE(3, 0) is 3 << 8 = 768, and W_EXITCODE(0,
    // SIGKILL) is 9. The -1 rows stand for a failed call.
    int systemResult;
    int error;  // errno after std::system
    int expected;
  } cases[] = {
      {"exited 0", W_EXITCODE(0, 0), 0, 0},
      {"exited 3", W_EXITCODE(3, 0), 0, 3},
      {"exited 255", W_EXITCODE(255, 0), 0, 255},
      {"exited 3, errno left set", W_EXITCODE(3, 0), EINTR, 3},
      {"java not found", W_EXITCODE(127, 0), 0, 127},
      {"java not executable", W_EXITCODE(126, 0), 0, 126},
      {"killed by SIGKILL", W_EXITCODE(0, SIGKILL), 0, 128 + SIGKILL},
      {"terminated by SIGTERM", W_EXITCODE(0, SIGTERM), 0, 128 + SIGTERM},
      {"interrupted by SIGINT", W_EXITCODE(0, SIGINT), 0, 128 + SIGINT},
      {"dumped core on SIGQUIT", W_EXITCODE(0, SIGQUIT) | WCOREFLAG, 0, 128 + SIGQUIT},
      {"interpreter not started", W_EXITCODE(127, 0), EAGAIN, launchFailureStatus},
      {"system failed", -1, ENOMEM, launchFailureStatus},
      {"system failed, no reason", -1, 0, launchFailureStatus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exitStatusFor(c.systemResult, c.error), c.expected);
    // Derived from the expected status, so 127 with errno 0 must give false and 127 with EAGAIN
    // true.
    EXPECT_EQ(commandNotStarted(c.systemResult, c.error), c.expected == launchFailureStatus);
  }
}

}  // namespace
