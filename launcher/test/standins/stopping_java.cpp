// A stand-in for `java` that stops the way a JVM with a shutdown hook does: the first SIGTERM or
// SIGHUP starts its "hook", which appends "hook started" to the file $HOOK_FILE, waits half a
// second, appends "hook done" and exits with status 3; further stop signals change nothing. It
// writes "started" once its handlers are in place. For the launcher's end-to-end tests only;
// not installed.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStop(int) { stopRequested = 1; }

void appendLine(const char* path, const char* line) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)!::write(fd, line, std::strlen(line));
    ::close(fd);
  }
}

}  // namespace

int main() {
  const char* hookFile = std::getenv("HOOK_FILE");
  if (hookFile == nullptr) {
    return 2;
  }
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  sigset_t waiting;
  struct sigaction stop = {};
  stop.sa_handler = &onStop;
  stop.sa_mask = stops;
  // The stops unblocked only inside sigsuspend below, whatever mask the program started with,
  // as a JVM unblocks the signals it handles.
  if (sigprocmask(SIG_BLOCK, &stops, &waiting) != 0 || sigaction(SIGTERM, &stop, nullptr) != 0 ||
      sigaction(SIGHUP, &stop, nullptr) != 0) {
    std::perror("stopping_java: signals");
    return 2;
  }
  sigdelset(&waiting, SIGTERM);
  sigdelset(&waiting, SIGHUP);

  std::fputs("started\n", stdout);
  std::fflush(stdout);
  while (stopRequested == 0) {
    sigsuspend(&waiting);
  }
  appendLine(hookFile, "hook started\n");
  const timespec halfASecond = {0, 500'000'000};
  nanosleep(&halfASecond, nullptr);
  appendLine(hookFile, "hook done\n");
  return 3;
}
