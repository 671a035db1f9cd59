#include "console/interrupts.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>

namespace pelm_tools::internal {

namespace {

// Process-wide, as the signal is: how deep runs and commands go, the interrupts since the
// innermost command began, and what SIGINT did before the outermost run.
std::atomic<int> runs{0};
std::atomic<int> commands{0};
std::atomic<int> interrupts{0};  // lock-free: safe in the handler
struct sigaction previous = {};
bool installed = false;

bool programHandles(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 ||
         (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

bool programIgnores(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

// SIGINT's default action, from inside the handler: the program ends as Ctrl-C ends it.
void endByInterrupt() {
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

void onInterrupt(int signal, siginfo_t* info, void* context) {
  const bool inACommand = commands.load() > 0;
  if (inACommand) {
    interrupts.fetch_add(1);
  }
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);  // the program's own, as it asked
  } else if (programHandles(previous)) {
    previous.sa_handler(signal);
  } else if (!inACommand || interrupts >= 2) {
    endByInterrupt();  // as before the console, or a command that takes no notice
  }
}

}  // namespace

InterruptRelay::InterruptRelay() {
  if (runs.fetch_add(1) != 0) {
    return;
  }
  struct sigaction relay = {};
  relay.sa_sigaction = &onInterrupt;
  relay.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&relay.sa_mask);
  installed = ::sigaction(SIGINT, nullptr, &previous) == 0 && !programIgnores(previous) &&
              ::sigaction(SIGINT, &relay, nullptr) == 0;  // without it, SIGINT acts as before
}

InterruptRelay::~InterruptRelay() {
  if (runs.fetch_sub(1) == 1 && installed) {
    (void)::sigaction(SIGINT, &previous, nullptr);  // what sigaction gave: cannot fail
    installed = false;
  }
}

// The count is set aside and put back with plain loads and stores, not exchanges: every line
// comes through here, and an interrupt that lands between the two is one of the command around.
CommandInterrupts::CommandInterrupts() : outerCount_(interrupts.load(std::memory_order_relaxed)) {
  interrupts.store(0, std::memory_order_relaxed);
  commands.fetch_add(1, std::memory_order_acq_rel);
}

CommandInterrupts::~CommandInterrupts() {
  commands.fetch_sub(1, std::memory_order_acq_rel);
  interrupts.store(outerCount_, std::memory_order_relaxed);
}

bool CommandInterrupts::interrupted() { return commands.load() > 0 && interrupts > 0; }

}  // namespace pelm_tools::internal
