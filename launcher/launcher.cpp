#include "launcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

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

namespace {

// Finding the server from a signal handler: everything below is plain code over buffers on the
// stack and async-signal-safe system calls (open, read, getdents64, kill), reading /proc.

// "/proc/<pid>/<leaf>" into `path`, which holds 64 bytes.
void procPath(char* path, pid_t pid, const char* leaf) {
  char digits[16];
  std::size_t count = 0;
  for (auto rest = static_cast<unsigned long>(pid); count == 0 || rest != 0; rest /= 10) {
    digits[count++] = static_cast<char>('0' + rest % 10);
  }
  std::size_t at = 0;
  for (const char* c = "/proc/"; *c != '\0'; ++c) {
    path[at++] = *c;
  }
  while (count != 0) {
    path[at++] = digits[--count];
  }
  path[at++] = '/';
  for (const char* c = leaf; *c != '\0' && at < 63; ++c) {
    path[at++] = *c;
  }
  path[at] = '\0';
}

// Reads up to `size` bytes of the file at `path`; -1 when it cannot be read.
ssize_t readStart(const char* path, char* buffer, std::size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  ssize_t length = 0;
  while (static_cast<std::size_t>(length) < size) {
    const ssize_t n = ::read(fd, buffer + length, size - static_cast<std::size_t>(length));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    length += n;
  }
  ::close(fd);
  return length;
}

// The parent of process `pid`, or -1 once it is gone. /proc/<pid>/stat begins
// "pid (command) state ppid"; the command may hold blanks and parentheses, but nothing after it
// does, and it is at most 15 bytes long.
pid_t parentOf(pid_t pid) {
  char path[64];
  procPath(path, pid, "stat");
  char stat[128];
  const ssize_t length = readStart(path, stat, sizeof stat);
  ssize_t close = length - 1;
  while (close >= 0 && stat[close] != ')') {
    --close;
  }
  if (close < 0 || close + 4 >= length) {
    return -1;
  }
  pid_t parent = 0;
  for (ssize_t i = close + 4; i < length && stat[i] >= '0' && stat[i] <= '9'; ++i) {
    parent = parent * 10 + (stat[i] - '0');
  }
  return parent;
}

// Calls `visit(child)` for each process whose parent is `parent`. False when /proc cannot be
// read, so that nothing can be found.
template <typename Visit>
bool forEachChild(pid_t parent, Visit&& visit) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) {
    return false;
  }
  alignas(dirent64) char entries[4096];
  for (;;) {
    const ssize_t length = ::getdents64(proc, entries, sizeof entries);
    if (length <= 0) {
      break;
    }
    for (ssize_t at = 0; at < length;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      pid_t pid = 0;
      const char* c = entry->d_name;
      for (; *c >= '0' && *c <= '9'; ++c) {
        pid = pid * 10 + (*c - '0');
      }
      if (*c == '\0' && pid > 0 && parentOf(pid) == parent) {
        visit(pid);
      }
    }
  }
  ::close(proc);
  return true;
}

// Whether process `pid` is the interpreter that std::system started: its command line is
// sh -c 'java server' (with "--" before the command where the C library passes one). The server,
// even one that is itself a shell script, has another.
bool isInterpreter(pid_t pid) {
  static constexpr char kCommandLine[] = "sh\0-c\0java server";  // with its final NUL
  static constexpr char kWithDashes[] = "sh\0-c\0--\0java server";
  char path[64];
  procPath(path, pid, "cmdline");
  char commandLine[sizeof kWithDashes + 1];
  const ssize_t length = readStart(path, commandLine, sizeof commandLine);
  const auto is = [&](const char* expected, std::size_t size) {
    return length == static_cast<ssize_t>(size) && std::memcmp(commandLine, expected, size) == 0;
  };
  return is(kCommandLine, sizeof kCommandLine) || is(kWithDashes, sizeof kWithDashes);
}

// The handler of SIGTERM and SIGHUP while the server runs: passes the signal on to the server,
// the child of the interpreter, while the interpreter goes on waiting for it; to the interpreter
// itself while it has no child yet; and to a child of the launcher's that is no interpreter,
// which is the server after the interpreter has ended. With nothing running (or nothing to be
// found), the signal is the launcher's own and ends it.
void passOnToServer(int signal) {
  const int savedErrno = errno;
  bool found = false;
  const bool scanned = forEachChild(::getpid(), [&](pid_t child) {
    found = true;
    bool toServer = false;
    if (isInterpreter(child)) {
      forEachChild(child, [&](pid_t server) {
        toServer = true;
        ::kill(server, signal);
      });
    }
    if (!toServer) {
      ::kill(child, signal);
    }
  });
  if (!scanned || !found) {
    std::signal(signal, SIG_DFL);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // as process 1 of a PID namespace, the raise does not end it
  }
  errno = savedErrno;
}

// The stop signals that the launcher passes on, and what they were before.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP};

class StopForwarding {
 public:
  StopForwarding() {
    ::prctl(PR_GET_CHILD_SUBREAPER, &wasSubreaper_);
    // The server becomes the launcher's child, rather than process 1's, if the interpreter
    // ends before it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction action = {};
    action.sa_handler = &passOnToServer;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) {
      sigaddset(&action.sa_mask, signal);
    }
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      ::sigaction(kStopSignals[i], nullptr, &previous_[i]);
      // A stop signal that the launcher's starter ignores stays ignored, as std::system would
      // have left it for the command.
      if (previous_[i].sa_handler != SIG_IGN) {
        ::sigaction(kStopSignals[i], &action, nullptr);
      }
    }
  }
  ~StopForwarding() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      ::sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, wasSubreaper_);
  }
  StopForwarding(const StopForwarding&) = delete;
  StopForwarding& operator=(const StopForwarding&) = delete;

 private:
  int wasSubreaper_ = 0;
  struct sigaction previous_[std::size(kStopSignals)] = {};
};

// Waits for the processes that outlived the interpreter and became the launcher's children:
// the server, when the interpreter ended before it. Returns the wait status of the last of
// them to be collected, or -1 when there was none.
int waitForServerLeftBehind() {
  std::vector<pid_t> left;
  forEachChild(::getpid(), [&](pid_t child) { left.push_back(child); });
  int status = -1;
  for (const pid_t child : left) {
    int childStatus = 0;
    pid_t waited = 0;
    do {
      waited = ::waitpid(child, &childStatus, 0);
    } while (waited == -1 && errno == EINTR);
    if (waited == child) {
      status = childStatus;
    }
  }
  return status;
}

}  // namespace

int launchServer() {
  // An ignored SIGCHLD, inherited from whoever started the launcher, would have the kernel reap
  // the command before std::system can collect its status.
  std::signal(SIGCHLD, SIG_DFL);
  // std::system hands the command the SIGQUIT disposition that its caller had. Ignored here, it
  // stays ignored in the interpreter, which waits for `java` instead of dying of the quit key;
  // the JVM sets its own quit handler regardless. SIGINT is left alone: a JVM keeps an inherited
  // ignored SIGINT, and the interrupt key would no longer stop the server.
  const auto previousQuit = std::signal(SIGQUIT, SIG_IGN);
  int result = 0;
  int error = 0;
  {
    const StopForwarding forwarding;
    errno = 0;
    result = std::system(serverCommand);
    error = errno;
    if (!commandNotStarted(result, error)) {
      const int serverStatus = waitForServerLeftBehind();
      if (serverStatus != -1) {
        result = serverStatus;
        error = 0;
      }
    }
  }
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
