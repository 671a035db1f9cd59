#ifndef SHELL_STDIO_LINES_H_
#define SHELL_STDIO_LINES_H_

// The loop's lines from standard input through stdio, each prompted for on standard output.
// Internal to the shell library; not installed.

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "input/line_source.h"
#include "input/stdio_access.h"
#include "input/stdio_reader.h"

namespace pelm_tools::internal {

class StdioLines final : public LineSource {
 public:
  // `terminal`: standard input is a terminal (see StdioReader).
  StdioLines(std::string_view prompt, bool terminal)
      : prompt_(prompt), terminal_(terminal), reader_(terminal) {}

  // One write straight to descriptor 1 when stdout holds nothing, which is what fputs and
  // fflush would make of it; otherwise through stdout, after what handlers left in it. Inline:
  // the loop prompts for every line.
  bool prompt() override {
    if (holdsOutputOrFailed(stdout)) {
      return promptThroughStdout();
    }
    const ssize_t written = ::write(STDOUT_FILENO, prompt_.data(), prompt_.size());
    return written == static_cast<ssize_t>(prompt_.size()) || finishPrompt(written);
  }
  bool peekLine(std::string_view& line) override { return reader_.peekLine(line); }
  void skipLine(std::size_t size) override { reader_.skipLine(size); }
  // At a terminal, a last line that the end of input ended is followed by "\n" on standard
  // output: the typed text is on the screen without one.
  LineRead read(std::string& line, std::size_t limit) override;
  LineRead collectMore(std::string& line, std::size_t limit) override;
  LineRead nextPiece(std::string_view& piece) override { return reader_.nextPiece(piece); }
  int error() const override { return error_ != 0 ? error_ : reader_.error(); }

 private:
  LineRead ended(LineRead read);
  bool promptThroughStdout();
  // The rest of the prompt after a write of it to descriptor 1 that gave `written`.
  bool finishPrompt(ssize_t written);

  std::string_view prompt_;
  bool terminal_;
  StdioReader reader_;
  int error_ = 0;  // of the last failed prompt
};

}  // namespace pelm_tools::internal

#endif  // SHELL_STDIO_LINES_H_
