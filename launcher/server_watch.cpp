#include "server_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "proc_reader.h"

namespace pelm_tools::internal {

namespace {

// What the handlers share with the launcher's one thread. Written in the handlers, which block
// each other, and read by the thread while the handlers cannot run or once std::system has
// returned.
const char* watchedCommand = nullptr;
volatile std::sig_atomic_t interpreter = 0;     // std::system's child, once found
volatile std::sig_atomic_t server = 0;          // the interpreter's child, once seen
volatile unsigned long long serverStarted = 0;  // and its start time, against pid reuse
volatile std::sig_atomic_t tookBackInterruptAndQuit = 0;
volatile std::sig_atomic_t childEnded = 0;  // a SIGCHLD was handled: the interpreter has run
volatile std::sig_atomic_t trigger = -1;    // the inotify descriptor that sees `java` opened
bool procUsable = false;
bool processOne = false;
bool interruptIgnored = false;  // as the launcher's starter left them
bool quitIgnored = false;
struct sigaction handling = {};

bool isFaultSignal(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL ||
         signal == SIGTRAP || signal == SIGSYS || signal == SIGABRT;
}

bool stopsByDefault(int signal) {
  return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

bool ignoredByDefault(int signal) {
  return signal == SIGCHLD || signal == SIGCONT || signal == SIGURG || signal == SIGWINCH;
}

// Whether another process sent the signal (kill, sigqueue, tgkill), rather than the kernel.
bool sentByAProcess(const siginfo_t* info) {
  return info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL;
}

// Whether `pid` is a child of the launcher, one that has ended and is not yet collected
// included, started at `started` when that is given; `stat` is then what /proc says of it.
bool isChild(pid_t pid, unsigned long long started, ProcessStat& stat) {
  return pid > 0 && readStat(pid, stat) && stat.parent == ::getpid() &&
         (started == 0 || stat.started == started);
}

// The same, of a child that has not ended.
bool isRunningChild(pid_t pid, unsigned long long started = 0) {
  ProcessStat stat;
  return isChild(pid, started, stat) && stat.state != 'Z';
}

// The interpreter, found among the launcher's children on first use.
pid_t findInterpreter() {
  if (interpreter == 0) {
    pid_t children[64];
    const int count = childrenOf(::getpid(), children, 64);
    for (int i = 0; i < count; ++i) {
      if (runsInterpreterFor(children[i], watchedCommand)) {
        interpreter = children[i];
        break;
      }
    }
  }
  return interpreter;
}

// std::system ignores SIGINT and SIGQUIT in the launcher while it waits; once its interpreter
// runs, the launcher handles them again, to pass them on.
void takeBackInterruptAndQuit() {
  if (tookBackInterruptAndQuit != 0) {
    return;
  }
  tookBackInterruptAndQuit = 1;
  if (!interruptIgnored) {
    ::sigaction(SIGINT, &handling, nullptr);
  }
  if (!quitIgnored) {
    ::sigaction(SIGQUIT, &handling, nullptr);
  }
}

// The process that a signal for the server goes to: the interpreter's child while the
// interpreter runs (the interpreter itself while it has none), else the server if it outlived
// the interpreter and is the launcher's child now; 0 when there is none.
pid_t currentServer() {
  const pid_t shell = findInterpreter();
  if (isRunningChild(shell)) {
    takeBackInterruptAndQuit();
    pid_t children[4];
    if (childrenOf(shell, children, 4) > 0) {
      ProcessStat stat;
      if (server != children[0] && readStat(children[0], stat)) {
        server = children[0];
        serverStarted = stat.started;
      }
      return children[0];
    }
    return shell;
  }
  return isRunningChild(server, serverStarted) ? static_cast<pid_t>(server) : 0;
}

void stopTheLauncher() { ::kill(::getpid(), SIGSTOP); }

// Whether a child of the launcher has ended, the interpreter at least, so that a launcher with
// no child left is one whose server has ended, not one whose interpreter is yet to start: a
// SIGCHLD was handled, or waits while std::system blocks it.
bool aChildHasEnded() {
  if (childEnded != 0) {
    return true;
  }
  sigset_t pending;
  return ::sigpending(&pending) == 0 && sigismember(&pending, SIGCHLD) == 1;
}

// What the signal does where the launcher has no server to pass it to.
void takeDefaultAction(int signal) {
  if (stopsByDefault(signal)) {
    stopTheLauncher();
    return;
  }
  if (ignoredByDefault(signal)) {
    return;
  }
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // as process 1 of a PID namespace, the raise does not end it
}

void passOn(int signal, const siginfo_t* info) {
  if (!sentByAProcess(info)) {
    // The terminal's signal to its whole group, or a new window size: the server has it.
    if (stopsByDefault(signal)) {
      stopTheLauncher();
    }
    return;
  }
  if (!procUsable) {
    if (processOne) {
      ::kill(-1, signal);  // every process of the launcher's own namespace, and none other
      if (stopsByDefault(signal)) {
        stopTheLauncher();
      }
    } else {
      takeDefaultAction(signal);
    }
    return;
  }
  const pid_t target = currentServer();
  if (target == 0) {
    // Before the interpreter runs, the signal is the launcher's own; once the server has ended,
    // the launcher is about to end with the server's status, which the signal does not change.
    pid_t child = 0;
    if (childrenOf(::getpid(), &child, 1) == 0 && !aChildHasEnded()) {
      takeDefaultAction(signal);
    }
    return;
  }
  ::kill(target, signal);
  if (stopsByDefault(signal)) {
    stopTheLauncher();
  }
}

// Reaps the orphans that have ended, while the interpreter runs: all of the launcher's
// children but the interpreter are orphans then. Once it has ended, the server may be among
// them, and the launcher's thread collects them after std::system returns.
void reapOrphans() {
  const pid_t shell = findInterpreter();
  if (!procUsable || !isRunningChild(shell)) {
    return;
  }
  pid_t children[256];
  const int count = childrenOf(::getpid(), children, 256);
  for (int i = 0; i < count; ++i) {
    if (children[i] != shell) {
      int status = 0;
      ::waitpid(children[i], &status, WNOHANG);
    }
  }
}

// `java` was opened: when it is the interpreter's child that runs it, the server has started.
void noteServerStarted() {
  char events[4096];
  while (::read(trigger, events, sizeof events) > 0) {
    // drained, so that openings by other processes never fill the queue
  }
  if (!procUsable) {
    // Who opened it cannot be told: each opening takes SIGINT and SIGQUIT back from
    // std::system, which ignores them while it waits, so that they are passed on as well.
    tookBackInterruptAndQuit = 0;
    takeBackInterruptAndQuit();
    return;
  }
  if (currentServer() != 0 && server != 0) {
    ::close(trigger);  // seen: no more signals from it
    trigger = -1;
  }
}

void onSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // std::system blocks SIGCHLD while it waits; lifted in the mask that the return from this
  // handler restores, so that orphans are reaped as they end from now on.
  sigdelset(&static_cast<ucontext_t*>(context)->uc_sigmask, SIGCHLD);
  if (signal == SIGCHLD) {
    childEnded = 1;
    reapOrphans();
  } else if (signal == SIGIO && info->si_code > 0 && trigger >= 0 && info->si_fd == trigger) {
    noteServerStarted();
  } else {
    passOn(signal, info);
  }
  errno = savedErrno;
}

// After the interpreter was killed before the launcher saw its child (a signal to the whole
// group handled before the news that java started): the server is the launcher's oldest child
// that runs, since every other child descends from the server and started after it. Noted as
// the server. Only for a server never seen: a child left behind by a server that has ended
// would be taken for it.
void findServerNeverSeen() {
  if (server != 0) {
    return;
  }
  pid_t children[256];
  const int count = childrenOf(::getpid(), children, 256);
  pid_t oldest = 0;
  ProcessStat oldestStat;
  for (int i = 0; i < count; ++i) {
    ProcessStat stat;
    if (children[i] != interpreter && readStat(children[i], stat) && stat.state != 'Z' &&
        (oldest == 0 || stat.started < oldestStat.started ||
         (stat.started == oldestStat.started && children[i] < oldest))) {
      oldest = children[i];
      oldestStat = stat;
    }
  }
  if (oldest != 0) {
    server = oldest;
    serverStarted = oldestStat.started;
  }
}

}  // namespace

ServerWatch::ServerWatch(const char* command, const char* program) {
  watchedCommand = command;
  interpreter = 0;
  server = 0;
  serverStarted = 0;
  tookBackInterruptAndQuit = 0;
  childEnded = 0;
  procUsable = procIsOurs();
  processOne = ::getpid() == 1;
  // The server becomes the launcher's child, rather than process 1's, if the interpreter ends
  // before it.
  ::prctl(PR_GET_CHILD_SUBREAPER, &wasSubreaper_);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  handling.sa_sigaction = &onSignal;
  handling.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
  sigfillset(&handling.sa_mask);  // one handler at a time, none inside another
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP || isFaultSignal(signal) ||
        ::sigaction(signal, nullptr, &previous_[signal]) != 0) {
      continue;  // glibc's own real-time signals refuse, and are left alone
    }
    const bool ignored =
        (previous_[signal].sa_flags & SA_SIGINFO) == 0 && previous_[signal].sa_handler == SIG_IGN;
    if (signal == SIGINT) {
      interruptIgnored = ignored;
    }
    if (signal == SIGQUIT) {
      // Ignored until the interpreter runs, so that the interpreter starts with it ignored and
      // does not die of the quit key, leaving the server behind; a JVM sets its own handler.
      quitIgnored = ignored;
      struct sigaction ignore = {};
      ignore.sa_handler = SIG_IGN;
      installed_[signal] = ::sigaction(signal, &ignore, nullptr) == 0;
      continue;
    }
    // A signal that the starter ignored stays ignored, as std::system would leave it for the
    // command. An ignored SIGCHLD would have the kernel reap the interpreter before
    // std::system could collect its status, so that one is handled all the same.
    if (ignored && signal != SIGCHLD) {
      continue;
    }
    installed_[signal] = ::sigaction(signal, &handling, nullptr) == 0;
  }
  sigset_t none;
  sigemptyset(&none);
  sigaddset(&none, SIGCHLD);
  ::sigprocmask(SIG_UNBLOCK, &none, &previousMask_);

  // The interpreter's child opening `program` tells that the server has started: inotify
  // signals it, with the descriptor in the signal's information.
  trigger = -1;
  if (program != nullptr) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0 && ::inotify_add_watch(watch, program, IN_OPEN) >= 0 &&
        ::fcntl(watch, F_SETOWN, ::getpid()) == 0 && ::fcntl(watch, F_SETSIG, SIGIO) == 0 &&
        ::fcntl(watch, F_SETFL, ::fcntl(watch, F_GETFL) | O_ASYNC) == 0) {
      // An opening by another process before O_ASYNC was set sent no signal, and would take
      // in the interpreter's own, which is identical: dropped, so that the interpreter's comes
      // as an event of its own, with its signal.
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) {
      }
      trigger = watch;
    } else if (watch >= 0) {
      ::close(watch);
    }
  }
}

ServerWatch::~ServerWatch() {
  if (trigger >= 0) {
    ::close(trigger);
    trigger = -1;
  }
  for (int signal = 1; signal < NSIG; ++signal) {
    if (installed_[signal]) {
      ::sigaction(signal, &previous_[signal], nullptr);
    }
  }
  ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  ::prctl(PR_SET_CHILD_SUBREAPER, wasSubreaper_);
}

int ServerWatch::serverStatus(int systemResult) {
  // std::system has put back the dispositions it found, SIGQUIT ignored among them: while the
  // launcher waits for a server that outlived its interpreter, it passes both on again.
  tookBackInterruptAndQuit = 0;
  takeBackInterruptAndQuit();
  // From here on the launcher's thread collects its children itself.
  sigset_t children;
  sigemptyset(&children);
  sigaddset(&children, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &children, nullptr);
  if (!procUsable) {
    // The server cannot be told from orphans: what is left is waited for, and the status of
    // the last to end is the server's, as a server that outlives its interpreter ends last.
    if (!WIFSIGNALED(systemResult)) {
      return systemResult;
    }
    int status = systemResult;
    for (;;) {
      int childStatus = 0;
      const pid_t ended = ::waitpid(-1, &childStatus, 0);
      if (ended > 0) {
        status = childStatus;
      } else if (errno != EINTR) {
        return status;
      }
    }
  }
  if (WIFSIGNALED(systemResult)) {
    findServerNeverSeen();  // the interpreter was killed: the server may have outlived it
  }
  if (ProcessStat stat; !isChild(server, serverStarted, stat)) {
    return systemResult;  // the server ended with its interpreter
  }
  // The server outlived its interpreter: the launcher waits for it, reaping orphans meanwhile.
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended == server) {
      return status;
    }
    if (ended < 0 && errno != EINTR) {
      return systemResult;
    }
  }
}

}  // namespace pelm_tools::internal
