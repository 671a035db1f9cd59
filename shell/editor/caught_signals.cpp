#include "editor/caught_signals.h"

#include <pthread.h>

#include <iterator>

namespace pelm_tools::internal {

namespace {

constexpr int kCaughtSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH};

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t pendingOther = 0;
int taken = 0;  // the other signal that take() handed out last

void onCaughtSignal(int signal) {
  if (signal == SIGINT) {
    interrupted = 1;
  } else if (signal == SIGWINCH) {
    resized = 1;
  } else {
    pendingOther = signal;
  }
}

}  // namespace

CaughtSignals::CaughtSignals(bool interruptAlways) {
  static_assert(std::size(kCaughtSignals) == kCount);
  interrupted = 0;
  resized = 0;
  pendingOther = 0;
  sigset_t caught;
  sigemptyset(&caught);
  struct sigaction action = {};
  action.sa_handler = &onCaughtSignal;
  sigemptyset(&action.sa_mask);  // no SA_RESTART: the wait for a key returns at once
  for (std::size_t i = 0; i < kCount; ++i) {
    bool catchable = false;
    if (::sigaction(kCaughtSignals[i], nullptr, &previous_[i]) == 0) {
      const bool byDefault =
          (previous_[i].sa_flags & SA_SIGINFO) == 0 && previous_[i].sa_handler == SIG_DFL;
      const bool ignored =
          (previous_[i].sa_flags & SA_SIGINFO) == 0 && previous_[i].sa_handler == SIG_IGN;
      catchable = byDefault || (interruptAlways && kCaughtSignals[i] == SIGINT && !ignored);
    }
    installed_[i] = catchable && ::sigaction(kCaughtSignals[i], &action, nullptr) == 0;
    if (installed_[i]) {
      sigaddset(&caught, kCaughtSignals[i]);
    }
  }
  // pthread_sigmask fails only for a bad argument; without the mask, the signals are not
  // blocked and the wait mask is the thread's own.
  blocked_ = ::pthread_sigmask(SIG_BLOCK, &caught, &saved_) == 0;
  if (!blocked_) {
    (void)::pthread_sigmask(SIG_SETMASK, nullptr, &saved_);  // reading the mask cannot fail
  }
}

CaughtSignals::~CaughtSignals() {
  for (std::size_t i = 0; i < kCount; ++i) {
    // Putting back what sigaction gave a moment ago cannot fail.
    if (installed_[i]) {
      (void)::sigaction(kCaughtSignals[i], &previous_[i], nullptr);
    }
  }
  if (blocked_) {
    (void)::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);  // nor can putting the mask back
  }
}

CaughtSignal CaughtSignals::take() {
  if (interrupted != 0) {
    interrupted = 0;
    return CaughtSignal::interrupt;
  }
  if (pendingOther != 0) {
    taken = pendingOther;
    pendingOther = 0;
    return CaughtSignal::other;
  }
  if (resized != 0) {
    resized = 0;
    return CaughtSignal::resize;
  }
  return CaughtSignal::none;
}

int CaughtSignals::otherSignal() { return taken; }

bool CaughtSignals::takeDefaultAction(int signal) {
  struct sigaction ours = {};
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  if (::sigaction(signal, &byDefault, &ours) != 0) {
    return false;
  }
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  if (::pthread_sigmask(SIG_UNBLOCK, &only, nullptr) == 0) {
    ::raise(signal);  // ends the program, or stops it until it is continued
    // Blocking again and putting our handler back take what the calls above accepted, and
    // cannot fail.
    (void)::pthread_sigmask(SIG_BLOCK, &only, nullptr);
  }
  (void)::sigaction(signal, &ours, nullptr);
  return true;
}

}  // namespace pelm_tools::internal
