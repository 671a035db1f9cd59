#include "launcher.h"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int exitStatusFor(int systemResult) {
  if (systemResult == -1) {
    return launchFailureStatus;
  }
  if (WIFEXITED(systemResult)) {
    return WEXITSTATUS(systemResult);
  }
  if (WIFSIGNALED(systemResult)) {
    return 128 + WTERMSIG(systemResult);
  }
  return launchFailureStatus;  // std::system does not report stopped commands
}

int launchServer() {
  // An ignored SIGCHLD, inherited from whoever started the launcher, would have the kernel reap
  // the command before std::system can collect its status.
  std::signal(SIGCHLD, SIG_DFL);
  errno = 0;
  const int result = std::system(serverCommand);
  if (result == -1) {
    const int error = errno;
    std::string message = std::string("launcher: cannot run ") + serverCommand;
    if (error != 0) {
      message += ": ";
      message += std::strerror(error);
    }
    message += '\n';
    std::cerr << message;
  }
  return exitStatusFor(result);
}
