/*
 * Finishes prompts that the inline single write could not, and passes line reads to the reader,
 * checking each result for a last line without a newline.
 */
#include "input/stdio_lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "input/stdio_access.h"

namespace pelm_tools::internal {

bool StdioLines::promptThroughStdout() {
  errno = 0;
  if (std::fwrite(prompt_.data(), 1, prompt_.size(), stdout) != prompt_.size() ||
      std::fflush(stdout) != 0) {
    error_ = errno;
    return false;
  }
  return true;
}

// Relies on errno still being that of the write that gave `written`.
bool StdioLines::finishPrompt(ssize_t written) {
  std::string_view rest = prompt_;
  for (;;) {
    if (written >= 0) {
      // After 2 bytes of a 6-byte prompt, the next write starts at the third.
      rest.remove_prefix(static_cast<std::size_t>(written));
      if (rest.empty()) {
        return true;
      }
    } else if (errno != EINTR) {
      error_ = errno;
      return false;
    }
    written = ::write(STDOUT_FILENO, rest.data(), rest.size());
  }
}

LineRead StdioLines::read(std::string& line, std::size_t limit) {
  return ended(reader_.read(line, limit));
}

LineRead StdioLines::collectMore(std::string& line, std::size_t limit) {
  return ended(reader_.collectMore(line, limit));
}

LineRead StdioLines::ended(LineRead read) {
  // unterminated() stays true on the read after that line, which gives endOfInput; testing for
  // `line` keeps the newline from being written twice.
  if (read == LineRead::line && reader_.unterminated() && terminal_) {
    std::cout << '\n' << std::flush;
  }
  return read;
}

}  // namespace pelm_tools::internal
