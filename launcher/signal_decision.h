#ifndef LAUNCHER_SIGNAL_DECISION_H_
#define LAUNCHER_SIGNAL_DECISION_H_

// What the launcher does with a signal that it caught, decided from the signal, who raised it
// and what the launcher knows: plain code without side effects, which the signal handler
// calls and a test runs through a table. Internal to the launcher.

#include <sys/types.h>

namespace pelm_tools::internal {

// Where the server stands, as far as the launcher can tell.
enum class ServerState {
  notStarted,  // no child of the launcher has run yet: the signal is the launcher's own
  running,     // a server (or, before it has one, the interpreter) to pass the signal to
  ended,       // the server has ended: the launcher is about to end with its status
};

struct CaughtSignal {
  int number;
  int code;      // si_code
  pid_t sender;  // si_pid, for the codes that carry one
};

struct WhatIsKnown {
  pid_t self;
  bool sessionLeader;  // the launcher leads its session: a hang-up reaches it alone
  bool procUsable;     // /proc is mounted and the launcher's namespace's own
  bool processOne;
  ServerState server;
};

enum class SignalAction {
  passToServer,     // kill(server, signal)
  passToNamespace,  // kill(-1, signal): process 1 that cannot tell its server by /proc
  serverHasIt,      // raised for the terminal's whole group, the server included: not sent again
  launchersOwn,     // no server to take it: the signal's default action in the launcher
  dropped,          // the server has ended, and the signal changes nothing
  fault,            // the kernel's fault signal, or the launcher's own abort: it ends the launcher
};

// Whether another process sent the signal (kill, sigqueue, tgkill), rather than the kernel.
bool sentByAProcess(int code);

// The signals that the kernel raises for a fault (and abort() for itself).
bool isFaultSignal(int number);

// SIGTSTP, SIGTTIN and SIGTTOU: they stop a process by default.
bool stopsByDefault(int number);

// What to do with `caught`:
// - a fault signal is passed on only when another process sent it; the kernel's own (and the
//   launcher's abort) end the launcher;
// - what the kernel raised for the terminal's whole group has reached the server already, but
//   for the hang-up (SIGHUP, and the SIGCONT after it) that the kernel sends to the session's
//   leader alone, which is passed on when the launcher leads the session;
// - the rest goes to the server, found through /proc; without /proc, process 1 sends it to its
//   whole namespace and any other launcher takes it as its own.
SignalAction decide(const CaughtSignal& caught, const WhatIsKnown& known);

// Whether, after `action`, the launcher stops as well: a stop signal that went to the server, or
// that the server had already.
bool stopsTheLauncherToo(SignalAction action, int number);

}  // namespace pelm_tools::internal

#endif  // LAUNCHER_SIGNAL_DECISION_H_
