#ifndef SHELL_CAUGHT_SIGNALS_H_
#define SHELL_CAUGHT_SIGNALS_H_

// The signals that the editor catches while a line is being edited. Internal to the shell
// library; not installed, and built only with line editing.

#include <csignal>
#include <cstddef>

namespace pelm_tools::internal {

// What a signal caught while editing asks of the editor.
enum class CaughtSignal {
  none,
  interrupt,  // SIGINT: drop the line
  resize,     // SIGWINCH: the window changed
  other,      // one to take its default action, which otherSignal() names
};

// Catches, for one line's editing, those of SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP and
// SIGWINCH that the program leaves at their default action (see the constructor for SIGINT), and
// puts them back as they were when it ends. They stay blocked but while the editor waits for a key
// (with waitMask()), so that one that arrives is seen at once and never in the middle of libedit's
// own work. A signal whose handler cannot be installed is left as it was.
class CaughtSignals {
 public:
  // With `interruptAlways`, SIGINT is caught also where the program has a handler of its own
  // for it (but not where it ignores it), and put back after.
  explicit CaughtSignals(bool interruptAlways = false);
  ~CaughtSignals();
  CaughtSignals(const CaughtSignals&) = delete;
  CaughtSignals& operator=(const CaughtSignals&) = delete;

  // The signal mask to wait for a key with: the caught ones unblocked.
  const sigset_t& waitMask() const { return saved_; }

  // The next of what was caught, each seen once: an interrupt first, then a signal to act on,
  // then a resize.
  static CaughtSignal take();
  static int otherSignal();

  // Lets `signal`, caught, take its default action (the program ends, or stops until it is
  // continued), then catches it again. False when the default could not be set.
  static bool takeDefaultAction(int signal);

 private:
  static constexpr std::size_t kCount = 6;
  struct sigaction previous_[kCount] = {};
  bool installed_[kCount] = {};
  sigset_t saved_ = {};
  bool blocked_ = false;
};

}  // namespace pelm_tools::internal

#endif  // SHELL_CAUGHT_SIGNALS_H_
