/*
 * Turns what std::system returned into an exit status. A failed start is ruled out first, since
 * its "exited 127" would otherwise pass for the command's own status.
 */
#include <sys/wait.h>

#include "launcher.h"

namespace pelm_tools {

bool commandNotStarted(int systemResult, int error) {
  return systemResult == -1 ||
         (error != 0 && WIFEXITED(systemResult) && WEXITSTATUS(systemResult) == 127);
}

int exitStatusFor(int systemResult, int error) {
  if (commandNotStarted(systemResult, error)) {
    return launchFailureStatus;
  }
  if (WIFEXITED(systemResult)) {
    return WEXITSTATUS(systemResult);
  }
  if (WIFSIGNALED(systemResult)) {
    // For example, SIGTERM (15) gives 143.
    return 128 + WTERMSIG(systemResult);
  }
  return launchFailureStatus;  // std::system does not report stopped commands
}

}  // namespace pelm_tools
