#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "proc_reader.h"
#include "signal_decision.h"
#include "watch_state.h"

// Everything in this file runs inside the signal handler, and calls async-signal-safe functions
// only (CI checks the symbols that its object file takes from elsewhere). Where a call fails,
// nothing can be reported from here; each such place says what follows.

namespace pelm_tools::internal {

WatchState watchState;

namespace {

WatchState& state = watchState;

// The oldest of the children visited (by start time, then pid), skipping `skipped`, and
// zombies unless `zombiesToo`.
struct Oldest {
  pid_t pid = 0;
  ProcessStat stat;
  bool (*skipped)(pid_t) = nullptr;
  bool zombiesToo = false;
};

bool visitChild(pid_t child, void* context) {
  auto& oldest = *static_cast<Oldest*>(context);
  ProcessStat stat;
  if ((oldest.skipped == nullptr || !oldest.skipped(child)) && readStat(child, stat) &&
      (oldest.zombiesToo || stat.state != 'Z') &&
      (oldest.pid == 0 || stat.started < oldest.stat.started ||
       (stat.started == oldest.stat.started && child < oldest.pid))) {
    oldest.pid = child;
    oldest.stat = stat;
  }
  return true;
}

// Whether `pid`, started at `started`, is a child of the launcher that has not ended.
bool isRunningChild(pid_t pid, unsigned long long started) {
  ProcessStat stat;
  return pid > 0 && readStat(pid, stat) && stat.parent == state.self && stat.started == started &&
         stat.state != 'Z';
}

// std::system's child: the launcher's oldest child but those it had before, ended or not.
// Every other child descends from it and started after it. Looked for once it has started
// (at its start's notice, or the first signal passed on after), while std::system has yet to
// collect it: an orphan is never taken for it.
pid_t findInterpreter() {
  if (state.interpreter == 0 && state.procUsable) {
    Oldest oldest;
    oldest.skipped = &existedBefore;
    oldest.zombiesToo = true;
    forEachChild(state.self, &visitChild, &oldest);
    if (oldest.pid != 0) {
      state.interpreter = oldest.pid;
      state.interpreterStarted = oldest.stat.started;
    }
  }
  return state.interpreter;
}

bool interpreterRuns() {
  return findInterpreter() != 0 && isRunningChild(state.interpreter, state.interpreterStarted);
}

// The process that a signal for the server goes to, 0 for none. While the interpreter runs the
// command line "sh -c java server", its oldest child (the interpreter itself while it has
// none); once it has replaced itself with `java`, as some interpreters do with a last command,
// the interpreter's process is the server. Once the interpreter has ended, the server that
// outlived it, now the launcher's child.
pid_t currentServer() {
  if (interpreterRuns()) {
    const pid_t interpreter = state.interpreter;
    const Running running = whatRuns(interpreter, state.command);
    if (running == Running::unknown) {
      // It has just ended: the server, if it outlived it, is the one noted.
      return isRunningChild(state.server, state.serverStarted) ? static_cast<pid_t>(state.server)
                                                               : interpreter;
    }
    if (running == Running::other) {
      ProcessStat stat;
      if (state.server != interpreter && readStat(interpreter, stat)) {
        state.server = interpreter;
        state.serverStarted = stat.started;
      }
      return interpreter;
    }
    Oldest child;
    forEachChild(interpreter, &visitChild, &child);
    if (child.pid == 0) {
      return interpreter;
    }
    if (state.server != child.pid) {
      state.server = child.pid;
      state.serverStarted = child.stat.started;
    }
    return child.pid;
  }
  return isRunningChild(state.server, state.serverStarted) ? static_cast<pid_t>(state.server) : 0;
}

// A file in java's folder was read, as starting java does: by the interpreter's child, which is
// then the server, or by the interpreter as it replaces itself with java, whose process is then
// the server. Another program's read of a file there changes neither, so the interpreter is
// looked at a bounded number of times, long enough for a replacement under way to show.
void noteServerStarting() {
  constexpr int kLooks = 200;
  for (int look = 0; look < kLooks && interpreterRuns(); ++look) {
    Oldest child;
    forEachChild(state.interpreter, &visitChild, &child);
    if (child.pid != 0 || whatRuns(state.interpreter, state.command) == Running::other) {
      currentServer();
      return;
    }
  }
}

// Whether the launcher has a child, ended or not.
bool hasAChild() {
  siginfo_t info = {};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Whether a child of the launcher has ended, the interpreter at least: a SIGCHLD was handled,
// or waits while std::system blocks it.
bool aChildHasEnded() {
  if (state.childEnded != 0) {
    return true;
  }
  sigset_t pending;
  return ::sigpending(&pending) == 0 && sigismember(&pending, SIGCHLD) == 1;
}

// Where the server stands, given `target`, what currentServer() found.
ServerState serverState(pid_t target) {
  if (target > 0) {
    return ServerState::running;
  }
  return !hasAChild() && !aChildHasEnded() ? ServerState::notStarted : ServerState::ended;
}

// Closes the notices that have done their work, so that no more come: every read in a watched
// folder sends one.
void closeNoticesDone() {
  const bool startDone = state.tookBack != 0;
  const bool serverDone = state.server != 0 || !state.procUsable;
  const int start = state.startNotice;
  const int server = state.serverNotice;
  const bool shared = start >= 0 && start == server;
  if (start >= 0 && startDone && (!shared || serverDone)) {
    ::close(start);
    state.startNotice = -1;
    if (shared) {
      state.serverNotice = -1;
    }
  }
  if (!shared && server >= 0 && serverDone) {
    ::close(server);
    state.serverNotice = -1;
  }
}

// std::system ignores SIGINT and SIGQUIT in the launcher and blocks SIGCHLD while it waits.
// Once its interpreter has started (std::system blocks SIGCHLD before it starts one, and the
// launcher has a child), the handler takes them back: the handlers in place again, and the
// mask that the return from this handler restores cleared of SIGCHLD and of every signal that
// the launcher passes on, some of which its starter may have blocked. The interpreter started
// with the starter's mask, which it hands on to the server.
void takeBackFromSystem(sigset_t& interruptedMask) {
  if (state.tookBack != 0 || sigismember(&interruptedMask, SIGCHLD) != 1 || !hasAChild()) {
    return;
  }
  state.tookBack = 1;
  findInterpreter();
  // A handler that cannot be put back leaves the signal ignored, as std::system leaves it:
  // the terminal's key has reached the server anyway, and nothing can be reported from here.
  if (!state.interruptIgnored) {
    (void)::sigaction(SIGINT, &state.handling, nullptr);
  }
  if (!state.quitIgnored) {
    (void)::sigaction(SIGQUIT, &state.handling, nullptr);
  }
  sigdelset(&interruptedMask, SIGCHLD);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&state.forwarded, signal) == 1) {
      sigdelset(&interruptedMask, signal);
    }
  }
  closeNoticesDone();
}

// Collects the orphans that have ended, as they end, while the interpreter runs: every ended
// child but the interpreter, whose status std::system collects, however many children there
// are. The kernel lists a process's children oldest first and appends orphans as they arrive,
// so that an ended interpreter comes before them: the collecting stops there. Without /proc the
// interpreter cannot be told from the others; the last child collected is noted, so that the
// launcher's thread finds the interpreter's status there should this collect it (it can only
// while it ends in the middle of this handler). Once std::system has returned, the thread
// collects the children itself.
void reapOrphans() {
  if (state.procUsable && (state.interpreter == 0 || !interpreterRuns())) {
    return;  // an ended child could be the interpreter, not yet known
  }
  for (;;) {
    siginfo_t ended = {};
    if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid == 0) {
      return;
    }
    if (state.procUsable && ended.si_pid == state.interpreter) {
      return;
    }
    int status = 0;
    if (::waitpid(ended.si_pid, &status, WNOHANG) != ended.si_pid) {
      return;
    }
    state.lastReaped = ended.si_pid;
    state.lastReapedStatus = status;
  }
}

void stopTheLauncher() { ::kill(state.self, SIGSTOP); }

bool ignoredByDefault(int signal) {
  return signal == SIGCHLD || signal == SIGCONT || signal == SIGURG || signal == SIGWINCH;
}

// What the signal does where the launcher has no server to pass it to: its default action,
// or the launcher's end with 128 + n where that action would not end process 1.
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
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // Should either call fail, the signal stays caught: _exit below ends the launcher as the
  // signal would have.
  if (::sigaction(signal, &byDefault, nullptr) == 0 &&
      ::sigprocmask(SIG_UNBLOCK, &only, nullptr) == 0) {
    ::raise(signal);
  }
  ::_exit(128 + signal);  // as process 1 of a PID namespace, the raise does not end it
}

// A fault that the kernel raised, or the launcher's own abort: its default action once this
// handler returns, since the faulting instruction runs again (a raised one is raised again).
void endByFault(int signal, const siginfo_t* info) {
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  if (::sigaction(signal, &byDefault, nullptr) != 0) {
    ::_exit(128 + signal);  // the handler would take the fault again, for ever
  }
  if (sentByAProcess(info->si_code)) {
    takeDefaultAction(signal);  // abort(): raised, not a fault to run again
  }
}

void passOn(int signal, const siginfo_t* info) {
  // Looked up once: the pid that the decision was made for is the one signalled, never 0 or
  // -1, which would reach a whole group.
  const pid_t target = state.procUsable ? currentServer() : 0;
  const WhatIsKnown known{state.self, state.sessionLeader, state.procUsable, state.processOne,
                          state.procUsable ? serverState(target) : ServerState::notStarted};
  const SignalAction action = decide({signal, info->si_code, info->si_pid}, known);
  switch (action) {
    case SignalAction::passToServer:
      ::kill(target, signal);  // a server that has just ended needs it no more
      break;
    case SignalAction::passToNamespace:
      ::kill(-1, signal);  // every process of the launcher's own namespace, and none other
      break;
    case SignalAction::launchersOwn:
      takeDefaultAction(signal);
      break;
    case SignalAction::fault:
      endByFault(signal, info);
      break;
    case SignalAction::serverHasIt:
    case SignalAction::dropped:
      break;
  }
  if (stopsTheLauncherToo(action, signal)) {
    stopTheLauncher();
  }
}

}  // namespace

bool existedBefore(pid_t pid) {
  int low = 0;
  int high = watchState.existingCount;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (watchState.existing[middle] < pid) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < watchState.existingCount && watchState.existing[low] == pid;
}

void onWatchedSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  takeBackFromSystem(static_cast<ucontext_t*>(context)->uc_sigmask);
  if (signal == SIGCHLD) {
    state.childEnded = 1;
    reapOrphans();
  } else if ((signal == state.noticeSignal || signal == SIGIO) && info->si_code > 0 &&
             info->si_fd >= 0 &&
             (info->si_fd == state.startNotice || info->si_fd == state.serverNotice ||
              state.tookBack != 0)) {
    // A file in a watched folder was read: the interpreter's start was handled above; java's
    // start makes the server known, should it have started.
    if (state.procUsable && info->si_fd == state.serverNotice) {
      noteServerStarting();
    }
    closeNoticesDone();
  } else {
    passOn(signal, info);
  }
  errno = savedErrno;
}

}  // namespace pelm_tools::internal
