/*
 * Prompts on standard output, keeping errno in error_ on failure, and passes the result of both
 * kinds of read through ended().
 */
#include "stdio_lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "stdio_access.h"

namespace pelm_tools::internal {

bool StdioLines::prompt() {
  // A direct write would overtake bytes still in stdout's buffer, so the prompt then follows them
  // through it.
  if (holdsOutputOrFailed(stdout)) {
    errno = 0;
    if (std::fwrite(prompt_.data(), 1, prompt_.size(), stdout) != prompt_.size() ||
        std::fflush(stdout) != 0) {
      error_ = errno;
      return false;
    }
    return true;
  }
  std::string_view rest = prompt_;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      error_ = errno;
      return false;
    }
    // After a short write, say 1 byte of 3, the loop writes the other 2.
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

Read StdioLines::read(std::string& line, std::size_t limit) {
  return ended(reader_.read(line, limit));
}

Read StdioLines::collectMore(std::string& line, std::size_t limit) {
  return ended(reader_.collectMore(line, limit));
}

Read StdioLines::ended(Read read) {
  // No newline ended this line, so later output would continue on its row.
  if (read == Read::line && reader_.unterminated() && terminal_) {
    std::cout << '\n' << std::flush;
  }
  return read;
}

}  // namespace pelm_tools::internal
