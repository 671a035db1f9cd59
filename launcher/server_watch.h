#ifndef LAUNCHER_SERVER_WATCH_H_
#define LAUNCHER_SERVER_WATCH_H_

// The launcher as its server's init while std::system runs the server: signals passed on,
// orphans reaped, and the server known by its pid, so that the launcher ends when the server
// does. Internal to the launcher.

#include <signal.h>
#include <sys/types.h>

#include <vector>

namespace pelm_tools::internal {

// For as long as it lives (around the call of std::system):
// - the launcher is the subreaper of its descendants, so that a server whose interpreter ended
//   first becomes its child;
// - every catchable signal that a process sends to the launcher (kill, sigqueue, tgkill) is
//   passed on to the server, and none of them ends the launcher; those that the kernel raises
//   for the terminal's whole group (Ctrl-C, Ctrl-\, Ctrl-Z, a new window size) have reached
//   the server already and are not sent again, but for the hang-up that the kernel sends to the
//   session's leader alone (SIGHUP and SIGCONT), passed on when the launcher leads its session;
//   SIGTSTP, SIGTTIN and SIGTTOU stop the launcher too, after the server. Not passed on:
//   SIGCHLD, the faults that the kernel raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
//   SIGSYS, and SIGABRT from the launcher's own abort), which end the launcher, and any signal
//   that the launcher's starter ignored, which stays ignored;
// - orphans that reach the launcher are reaped as they end, and never taken for the server.
// The interpreter is the oldest child of the launcher; the server is its child, or the
// interpreter's own process once that has replaced itself with `java`. Both are found through
// /proc. Where /proc is missing or belongs to another PID namespace, its pids are never used:
// as process 1 a signal goes to every process of the namespace (kill(-1, ...)), and otherwise
// it takes its default action in the launcher, as it would without a launcher.
// std::system ignores SIGINT and SIGQUIT and blocks SIGCHLD while it waits. Starting a
// program reads its file, which the kernel tells a watcher of its folder (fcntl F_NOTIFY, a
// SIGIO): the folder of /bin/sh shows that the interpreter has started, and the handler then
// takes those back and clears the launcher's mask of the signals it passes on; the folder of
// java shows that the server may have started, and the handler looks for it.
class ServerWatch {
 public:
  // `command` is what std::system runs; `program` is the file that the interpreter will run
  // for it (java found along PATH), or null.
  ServerWatch(const char* command, const char* program);
  ~ServerWatch();
  ServerWatch(const ServerWatch&) = delete;
  ServerWatch& operator=(const ServerWatch&) = delete;

  // After std::system has returned `systemResult` with errno `systemError`: the wait status of
  // the server when it outlived its interpreter (the launcher waits for it here, passing
  // signals on and reaping orphans), the interpreter's when the launcher collected it itself,
  // or else `systemResult`. `systemError` is cleared where the status is the command's.
  int serverStatus(int systemResult, int& systemError);

 private:
  struct sigaction previous_[NSIG] = {};
  bool installed_[NSIG] = {};
  int wasSubreaper_ = 0;
  bool subreaperSet_ = false;
  sigset_t previousMask_ = {};
  bool maskSet_ = false;
  std::vector<pid_t> existing_;  // the launcher's children before std::system, in order
};

}  // namespace pelm_tools::internal

#endif  // LAUNCHER_SERVER_WATCH_H_
