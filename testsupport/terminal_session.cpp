#include "terminal_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "printable.h"

namespace testsupport {

namespace {

ProcessOptions optionsFor(std::vector<std::string> argv, const std::string& terminalType,
                          const std::vector<std::string>& environment, const std::string& home,
                          bool terminal) {
  ProcessOptions options(std::move(argv));
  options.terminalInput = options.terminalOutput = terminal;
  options.environment = {"TERM=" + terminalType, "HOME=" + home, "EDITRC=" + home + "/none"};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  options.hiddenOutput = {"\x1b[?2004h", "\x1b[?2004l"};
  return options;
}

}  // namespace

TerminalSession::TerminalSession(std::vector<std::string> argv, std::string terminalType,
                                 std::vector<std::string> environment, bool terminal)
    : terminal_(terminal),
      process_(optionsFor(std::move(argv), terminalType, environment, home_.path(), terminal)) {}

bool TerminalSession::waitFor(std::string_view shown, std::chrono::milliseconds timeout) {
  if (!process_.waitForOutput(shown, timeout, seen_)) {
    return false;
  }
  seen_ = process_.output().find(shown, seen_) + shown.size();
  return true;
}

bool TerminalSession::type(std::string_view keys, std::string_view shown,
                           std::chrono::milliseconds timeout) {
  process_.write(keys);
  return shown.empty() || waitFor(shown, timeout);
}

bool TerminalSession::waitForLineMode(std::chrono::milliseconds timeout) {
  return process_.waitForLineMode(timeout);
}

std::string TerminalSession::screen() const { return printable(process_.output()); }

ProcessResult TerminalSession::finish(std::chrono::milliseconds timeout) {
  return process_.wait(timeout);
}

void typeSteps(TerminalSession& session, const std::vector<Step>& steps, std::string_view prompt) {
  for (const Step& step : steps) {
    ::usleep(static_cast<useconds_t>(std::chrono::microseconds(step.pause).count()));
    ASSERT_TRUE(session.type(step.keys, step.shown))
        << "waiting for " << printable(std::string(step.shown)) << " after typing "
        << printable(step.keys) << ", seen: " << session.screen();
    const bool last = &step == &steps.back();
    if (!session.onTerminal() || last) {
      continue;
    }
    // Once a line has been carried out, the next keys wait for the next prompt, as a person
    // waits to see it: the line's end on the screen (where nothing it caused was waited for),
    // then the prompt after what the line caused.
    if (step.prompted && step.keys.find_first_of("\r\n") != std::string::npos) {
      if (step.shown.empty()) {
        ASSERT_TRUE(session.waitFor("\r\n")) << session.screen();
      }
      ASSERT_TRUE(session.waitFor(prompt)) << session.screen();
    }
    // A line that a handler reads comes next. Nothing on the screen shows when the editor has
    // handed the terminal back to that read, so the terminal is asked: keys that came in while
    // the editor still had it would reach the read as raw bytes, Ctrl-D as a byte too.
    if (!step.prompted) {
      ASSERT_TRUE(session.waitForLineMode()) << session.screen();
    }
  }
}

}  // namespace testsupport
