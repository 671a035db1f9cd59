/*
 * Picks one SignalAction for a caught signal through tests that run in order, the first match
 * winning: faults, then signals the server already has, then an unusable /proc, and last the
 * server's state.
 */
#include "signal_decision.h"

#include <csignal>

namespace pelm_tools::internal {

bool sentByAProcess(int code) { return code == SI_USER || code == SI_QUEUE || code == SI_TKILL; }

bool isFaultSignal(int number) {
  return number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL ||
         number == SIGTRAP || number == SIGSYS || number == SIGABRT;
}

bool stopsByDefault(int number) {
  return number == SIGTSTP || number == SIGTTIN || number == SIGTTOU;
}

SignalAction decide(const CaughtSignal& caught, const WhatIsKnown& known) {
  // The sender is read only for codes that carry one. abort() raises SIGABRT with the launcher's
  // own pid, so it counts as a fault here.
  const bool fromAnotherProcess = sentByAProcess(caught.code) && caught.sender != known.self;
  if (isFaultSignal(caught.number) && !fromAnotherProcess) {
    return SignalAction::fault;
  }
  const bool hangUpToTheLeader =
      known.sessionLeader && (caught.number == SIGHUP || caught.number == SIGCONT);
  if (!sentByAProcess(caught.code) && !hangUpToTheLeader) {
    return SignalAction::serverHasIt;
  }
  // Tested before the server's state, which therefore plays no part without /proc.
  if (!known.procUsable) {
    return known.processOne ? SignalAction::passToNamespace : SignalAction::launchersOwn;
  }
  switch (known.server) {
    case ServerState::notStarted:
      return SignalAction::launchersOwn;
    case ServerState::running:
      return SignalAction::passToServer;
    case ServerState::ended:
      break;
  }
  return SignalAction::dropped;
}

bool stopsTheLauncherToo(SignalAction action, int number) {
  // Under launchersOwn the default action already stops the launcher, so that action is left out.
  return stopsByDefault(number) &&
         (action == SignalAction::passToServer || action == SignalAction::passToNamespace ||
          action == SignalAction::serverHasIt);
}

}  // namespace pelm_tools::internal
