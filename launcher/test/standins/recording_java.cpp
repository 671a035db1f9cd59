// A stand-in for `java` that records each signal it gets, one number a line, in the file
// $RECORD/signals, and says "started" once its handlers are in place. SIGINT and SIGTERM end it
// by their default action after they are recorded; SIGTSTP, SIGTTIN and SIGTTOU stop it as they
// would any program; every other catchable signal, the faults' sent by kill included, is
// recorded and it goes on. As a JVM does, it unblocks the signals that it handles, whatever
// mask it started with. Before it waits:
//   STANDIN_CHILD="SECONDS STATUS"  it starts a child that sleeps SECONDS and exits STATUS
//   STANDIN_ORPHANS=N               it leaves N short-lived orphans (each double-forked), then
//                                   says "orphaned"
//   STANDIN_LIVE_ORPHANS=N          the same, but orphans that live on (for 10 minutes)
//   STANDIN_EXIT=STATUS             it exits with STATUS at once instead of waiting
// For the launcher's end-to-end tests only; not installed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

char recordPath[4096];

void record(int signal) {
  char line[16];
  const int length = std::snprintf(line, sizeof line, "%d\n", signal);
  const int fd = ::open(recordPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0 && length > 0) {
    (void)!::write(fd, line, static_cast<std::size_t>(length));
    ::close(fd);
  }
}

void onSignal(int signal) {
  record(signal);
  if (signal == SIGINT || signal == SIGTERM) {
    std::signal(signal, SIG_DFL);
    ::raise(signal);
  }
}

bool leftAlone(int signal) {
  return signal == SIGKILL || signal == SIGSTOP || signal == SIGCHLD || signal == SIGTSTP ||
         signal == SIGTTIN || signal == SIGTTOU;
}

// Leaves `count` orphans, each of which sleeps `microseconds` after its parent has ended.
void leaveOrphans(long count, useconds_t microseconds) {
  for (long i = 0; i < count; ++i) {
    const pid_t middle = ::fork();
    if (middle == 0) {
      if (::fork() == 0) {
        const int nowhere = ::open("/dev/null", O_RDWR);  // the launcher's streams stay its own
        for (int fd = 0; fd <= 2; ++fd) {
          ::dup2(nowhere, fd);
        }
        ::usleep(microseconds);  // ends after its parent, as an orphan
        ::_exit(0);
      }
      ::_exit(0);
    }
    ::waitpid(middle, nullptr, 0);
  }
}

}  // namespace

int main() {
  const char* folder = std::getenv("RECORD");
  if (folder == nullptr) {
    return 2;
  }
  std::snprintf(recordPath, sizeof recordPath, "%s/signals", folder);
  sigset_t handled;
  sigemptyset(&handled);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!leftAlone(signal) && std::signal(signal, &onSignal) != SIG_ERR) {
      sigaddset(&handled, signal);  // glibc's own real-time signals refuse
    }
  }
  if (sigprocmask(SIG_UNBLOCK, &handled, nullptr) != 0) {
    std::perror("recording_java: sigprocmask");
    return 2;
  }
  if (const char* child = std::getenv("STANDIN_CHILD")) {
    unsigned seconds = 0;
    int status = 0;
    std::sscanf(child, "%u %d", &seconds, &status);
    if (::fork() == 0) {
      const int nowhere = ::open("/dev/null", O_RDWR);  // the launcher's streams stay its own
      for (int fd = 0; fd <= 2; ++fd) {
        ::dup2(nowhere, fd);
      }
      ::sleep(seconds);
      ::_exit(status);
    }
  }
  if (const char* orphans = std::getenv("STANDIN_LIVE_ORPHANS")) {
    leaveOrphans(std::strtol(orphans, nullptr, 10), 600'000'000);
  }
  if (const char* orphans = std::getenv("STANDIN_ORPHANS")) {
    leaveOrphans(std::strtol(orphans, nullptr, 10), 20'000);
    std::puts("orphaned");
  }
  if (const char* status = std::getenv("STANDIN_EXIT")) {
    return std::atoi(status);
  }
  std::puts("started");
  std::fflush(stdout);
  for (;;) {
    ::pause();
  }
}
