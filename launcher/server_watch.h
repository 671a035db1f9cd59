#ifndef LAUNCHER_SERVER_WATCH_H_
#define LAUNCHER_SERVER_WATCH_H_

// The launcher as its server's init while std::system runs the server: signals passed on,
// orphans reaped, and the server known by its pid, so that the launcher ends when the server
// does. Internal to the launcher.

#include <signal.h>
#include <sys/types.h>

namespace pelm_tools::internal {

// For as long as it lives (around the call of std::system):
// - the launcher is the subreaper of its descendants, so that a server whose interpreter ended
//   first becomes its child;
// - every catchable signal that a process sends to the launcher (kill, sigqueue, tgkill) is
//   passed on to the server, the interpreter's child (to the interpreter while it has none),
//   and none of them ends the launcher; those that the kernel raises for the terminal's whole
//   group (Ctrl-C, Ctrl-\, Ctrl-Z, a hang-up, a new window size) have reached the server
//   already and are not sent again; SIGTSTP, SIGTTIN and SIGTTOU stop the launcher too, after
//   the server. Not passed on: SIGCHLD, the signals that only the kernel raises for a fault
//   (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT), and any signal that the
//   launcher's starter ignored, which stays ignored;
// - orphans that reach the launcher are reaped as they end, and never taken for the server.
// The server is found through /proc, reading only the launcher's and the interpreter's
// children. Where /proc is missing or belongs to another PID namespace, its pids are never
// used: as process 1 a signal goes to every process of the namespace (kill(-1, ...)), and
// otherwise it takes its default action in the launcher, as it would without a launcher.
// std::system ignores SIGINT and SIGQUIT and blocks SIGCHLD while it waits; once the server's
// `java` has started (seen through inotify), the watch takes them back.
class ServerWatch {
 public:
  // `command` is what std::system runs; `program` is the file that the interpreter will run
  // for it (java found along PATH), whose opening tells that the server has started, or null.
  ServerWatch(const char* command, const char* program);
  ~ServerWatch();
  ServerWatch(const ServerWatch&) = delete;
  ServerWatch& operator=(const ServerWatch&) = delete;

  // After std::system has returned with `systemResult`: the wait status of the server when it
  // outlived its interpreter (the launcher waits for it here, passing signals on and reaping
  // orphans), or `systemResult` when the server ended with the interpreter.
  int serverStatus(int systemResult);

 private:
  struct sigaction previous_[NSIG] = {};
  bool installed_[NSIG] = {};
  int wasSubreaper_ = 0;
  sigset_t previousMask_ = {};
};

}  // namespace pelm_tools::internal

#endif  // LAUNCHER_SERVER_WATCH_H_
