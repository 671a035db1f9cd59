/*
 * Drives a program in a tmux window by running tmux commands through /bin/sh. Each operation
 * builds an argument string, and tmux() puts server_ in front so that it reaches this object's own
 * server. start() has to come before keys, resizing or reading, which all address the session it
 * creates.
 */
#include "tmux_session.h"

#include <unistd.h>

#include <atomic>

#include "process.h"

namespace testsupport {

namespace {

constexpr const char* kWindow = "-t edit";

}  // namespace

TmuxSession::TmuxSession() {
  // The process id keeps concurrent test processes apart, the counter the sessions within one.
  static std::atomic<int> sessions{0};
  server_ = "-L pelm-tools-test-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions);
}

TmuxSession::~TmuxSession() { tmux("kill-server"); }

bool TmuxSession::available() const { return tmux("-V"); }

bool TmuxSession::start(const std::string& command, int width, int height) {
  // The session name must be free for new-session; on a first start this fails harmlessly, so its
  // result is ignored.
  tmux(std::string("kill-session ") + kWindow);
  return tmux("new-session -d -s edit -x " + std::to_string(width) + " -y " +
              std::to_string(height) + " '" + command + "'");
}

void TmuxSession::sendKeys(const std::string& arguments) {
  tmux(std::string("send-keys ") + kWindow + " " + arguments);
}

void TmuxSession::resize(int width, int height) {
  tmux(std::string("resize-window ") + kWindow + " -x " + std::to_string(width) + " -y " +
       std::to_string(height));
}

std::string TmuxSession::screenShows(const std::string& expected, bool history) const {
  std::string screen;
  // 200 attempts with 50 ms between them make the ten seconds, plus the time tmux takes.
  for (int attempt = 0; attempt < 200; ++attempt) {
    tmux(std::string("capture-pane -p ") + (history ? "-S - " : "") + kWindow, &screen);
    if (screen.compare(0, expected.size(), expected) == 0) {
      break;
    }
    ::usleep(50'000);
  }
  return screen;
}

bool TmuxSession::tmux(const std::string& arguments, std::string* output) const {
  const ProcessResult result =
      run(ProcessOptions({"/bin/sh", "-c", "tmux " + server_ + " " + arguments}));
  if (output != nullptr) {
    *output = result.output;
  }
  return result.exited() && result.exitCode() == 0;
}

}  // namespace testsupport
