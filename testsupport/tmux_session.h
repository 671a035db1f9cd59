#ifndef TESTSUPPORT_TMUX_SESSION_H_
#define TESTSUPPORT_TMUX_SESSION_H_

#include <string>

namespace testsupport {

// A program in a window of tmux, a terminal that wraps, reflows and draws as a real one does,
// on a tmux server of its own (stopped with the session): keys are sent to it and its screen is
// read as tmux shows it.
class TmuxSession {
 public:
  TmuxSession();
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Whether tmux can be run here.
  bool available() const;
  // Runs `command`, a command line for /bin/sh, in a window of `width` columns and `height`
  // rows, in place of what ran before; false when it could not be started.
  bool start(const std::string& command, int width, int height);
  // Sends keys: `arguments` as tmux send-keys takes them ("-l 'text'", "Enter", "Left").
  void sendKeys(const std::string& arguments);
  void resize(int width, int height);
  // The screen, one line a row without the blanks that end it, once it starts with `expected`,
  // or as it was when ten seconds ran out; with `history`, the rows that scrolled away first.
  std::string screenShows(const std::string& expected, bool history = false) const;

 private:
  // Runs tmux with `arguments` on the session's server; its output, and whether it exited 0.
  bool tmux(const std::string& arguments, std::string* output = nullptr) const;

  std::string server_;
};

}  // namespace testsupport

#endif  // TESTSUPPORT_TMUX_SESSION_H_
