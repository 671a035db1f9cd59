#ifndef TESTSUPPORT_TERMINAL_SESSION_H_
#define TESTSUPPORT_TERMINAL_SESSION_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"

namespace testsupport {

// A program at a pseudo-terminal, used as a person uses it: TERM names the terminal, HOME is a
// folder of the session's own, and EDITRC names a file there that does not exist, so that no
// editor settings of the machine's are read; keys are typed once the screen shows what they
// wait for. The switches of bracketed paste mode (ESC [ ? 2004 h and l), which an editor writes
// around every line it reads, are left out of what the session shows.
class TerminalSession {
 public:
  // `environment` comes after TERM, HOME and EDITRC, and may replace them. Without `terminal`,
  // the program runs on pipes with the same environment, for the same steps typed at it.
  explicit TerminalSession(std::vector<std::string> argv, std::string terminalType = "xterm",
                           std::vector<std::string> environment = {}, bool terminal = true);

  const std::string& home() const { return home_.path(); }
  Process& process() { return process_; }
  bool onTerminal() const { return terminal_; }

  // Waits until `shown` appears after what was waited for before, and moves past it; false when
  // it did not appear in time.
  bool waitFor(std::string_view shown, std::chrono::milliseconds timeout = 10s);
  // Types `keys`, then waits for `shown` (nothing when it is empty).
  bool type(std::string_view keys, std::string_view shown = {},
            std::chrono::milliseconds timeout = 10s);
  // Waits until the terminal takes input a line at a time (see Process::waitForLineMode).
  bool waitForLineMode(std::chrono::milliseconds timeout = 10s);

  // Everything shown so far, with bytes that a terminal would act on escaped: for failure
  // messages.
  std::string screen() const;

  // Closes the input and waits for the program's end.
  ProcessResult finish(std::chrono::milliseconds timeout = 10s);

 private:
  TemporaryDirectory home_;
  bool terminal_;
  Process process_;
  std::size_t seen_ = 0;
};

// One thing that the user does at the terminal: after a pause, type `keys`, then wait until
// `shown` appears in the output after what earlier steps waited for.
struct Step {
  std::string keys;
  std::string shown;
  std::chrono::milliseconds pause = 0ms;
  bool prompted = true;  // a line typed here is followed by a prompt (not by a handler's read)
};

// Types `steps` at `session` as a person would: once a line has been carried out, the next keys
// wait for the line's end on the screen and for `prompt` after what the line caused; where a
// handler reads the next line itself, for the terminal's line mode. A failure is a test
// failure, and ends the steps.
void typeSteps(TerminalSession& session, const std::vector<Step>& steps, std::string_view prompt);

}  // namespace testsupport

#endif  // TESTSUPPORT_TERMINAL_SESSION_H_
