// A stand-in for `java` that records each signal it gets, one number a line, in the file
// $RECORD/signals, and says "started" once its handlers are in place. SIGINT and SIGTERM end it
// by their default action after they are recorded; SIGTSTP, SIGTTIN and SIGTTOU stop it as they
// would any program; every other catchable signal is recorded and it goes on. Before it waits:
//   STANDIN_CHILD="SECONDS STATUS"  it starts a child that sleeps SECONDS and exits STATUS
//   STANDIN_ORPHANS=N               it leaves N short-lived orphans (each double-forked), then
//                                   says "orphaned"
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
  return signal == SIGKILL || signal == SIGSTOP || signal == SIGCHLD || signal == SIGSEGV ||
         signal == SIGBUS || signal == SIGFPE || signal == SIGILL || signal == SIGTRAP ||
         signal == SIGSYS || signal == SIGABRT || signal == SIGTSTP || signal == SIGTTIN ||
         signal == SIGTTOU;
}

}  // namespace

int main() {
  const char* folder = std::getenv("RECORD");
  if (folder == nullptr) {
    return 2;
  }
  std::snprintf(recordPath, sizeof recordPath, "%s/signals", folder);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!leftAlone(signal)) {
      std::signal(signal, &onSignal);  // glibc's own real-time signals refuse
    }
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
  if (const char* orphans = std::getenv("STANDIN_ORPHANS")) {
    for (long i = std::strtol(orphans, nullptr, 10); i > 0; --i) {
      const pid_t middle = ::fork();
      if (middle == 0) {
        if (::fork() == 0) {
          ::usleep(20'000);  // ends after its parent, as an orphan
          ::_exit(0);
        }
        ::_exit(0);
      }
      ::waitpid(middle, nullptr, 0);
    }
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
