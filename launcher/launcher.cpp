#include "launcher.h"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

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
    return 128 + WTERMSIG(systemResult);
  }
  return launchFailureStatus;  // std::system does not report stopped commands
}

int launchServer() {
  // An ignored SIGCHLD, inherited from whoever started the launcher, would have the kernel reap
  // the command before std::system can collect its status.
  std::signal(SIGCHLD, SIG_DFL);
  // std::system hands the command the SIGQUIT disposition that its caller had. Ignored here, it
  // stays ignored in the interpreter, which waits for `java` instead of dying of the quit key;
  // the JVM sets its own quit handler regardless. SIGINT is left alone: a JVM keeps an inherited
  // ignored SIGINT, and the interrupt key would no longer stop the server.
  const auto previousQuit = std::signal(SIGQUIT, SIG_IGN);
  errno = 0;
  const int result = std::system(serverCommand);
  const int error = errno;
  if (previousQuit != SIG_ERR) {
    std::signal(SIGQUIT, previousQuit);
  }
  if (commandNotStarted(result, error)) {
    std::string message = std::string("launcher: cannot run ") + serverCommand;
    if (error != 0) {
      message += ": ";
      message += std::strerror(error);
    }
    message += '\n';
    std::cerr << message;  // one piece: one write to the unbuffered stream
  }
  return exitStatusFor(result, error);
}
