#include "console/interrupts.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>

namespace pelm_tools::internal {

namespace {

// Process-wide, as the signal is: how deep commands run, the interrupts since the innermost
// began, and what SIGINT did before the outermost.
std::atomic<int> depth{0};
volatile std::sig_atomic_t interrupts = 0;
struct sigaction previous = {};

bool programHandles(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 ||
         (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

bool programIgnores(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

void onInterrupt(int signal, siginfo_t* info, void* context) {
  interrupts = interrupts + 1;
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);  // the program's own, as it asked
    return;
  }
  if (programHandles(previous)) {
    previous.sa_handler(signal);
    return;
  }
  if (interrupts >= 2) {
    // A command that takes no notice of the first is left: SIGINT's default action now.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGINT);
    if (::sigaction(SIGINT, &byDefault, nullptr) == 0 &&
        ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr) == 0) {
      ::raise(SIGINT);
    }
  }
}

}  // namespace

CommandInterrupts::CommandInterrupts() : outerCount_(interrupts) {
  interrupts = 0;
  if (depth.fetch_add(1) != 0) {
    return;
  }
  struct sigaction relay = {};
  relay.sa_sigaction = &onInterrupt;
  relay.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&relay.sa_mask);
  previous = {};
  previous.sa_handler = SIG_IGN;  // where it cannot be read: left as it is, and not put back
  if (::sigaction(SIGINT, nullptr, &previous) == 0 && !programIgnores(previous)) {
    (void)::sigaction(SIGINT, &relay, nullptr);  // without it, SIGINT acts as before
  }
}

CommandInterrupts::~CommandInterrupts() {
  if (depth.fetch_sub(1) == 1 && !programIgnores(previous)) {
    (void)::sigaction(SIGINT, &previous, nullptr);
  }
  interrupts = outerCount_;
}

bool CommandInterrupts::interrupted() { return depth.load() > 0 && interrupts > 0; }

}  // namespace pelm_tools::internal
