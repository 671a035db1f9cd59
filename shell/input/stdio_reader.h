#ifndef SHELL_STDIO_READER_H_
#define SHELL_STDIO_READER_H_

// Reading the shell's lines from standard input through C stdio. Internal to the shell library;
// not installed.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "input/line_source.h"
#include "input/stdio_access.h"

namespace pelm_tools::internal {

// Reads the lines of standard input through stdio's own buffer, one line at a time and never
// further, so that what a handler reads through std::cin or stdio comes from the same place.
// A read that a handled signal interrupts is retried, keeping what was read. On a terminal, an
// end of input that a handler read (Ctrl-D) ends only that read: the next line is read anew.
// The end of input that ends an unterminated line ends the input.
//
// A line is collected up to a limit that the caller sets; past it, the line is handed out in
// pieces and never held whole:
//   read(line, limit)         LineRead::line: `line` is the line, without its "\n"
//                             LineRead::longLine: `line` is its first limit + 1 bytes or more
//   collectMore(line, limit)  goes on collecting the same line, to a higher limit
//   nextPiece(piece)          the rest: LineRead::longLine for each piece before the last,
//                             LineRead::line for the last (perhaps empty)
class StdioReader {
 public:
  explicit StdioReader(bool terminal) : terminal_(terminal) {}

  LineRead read(std::string& line, std::size_t limit);
  LineRead collectMore(std::string& line, std::size_t limit);
  // `piece` stays valid until the next call.
  LineRead nextPiece(std::string_view& piece);

  // A whole line that stdio's buffer holds, without its "\n", seen where it lies and left
  // there: false where no whole line is there, on a terminal, after the end of input, or where
  // another thread could read standard input meanwhile. skipLine() then takes it.
  // Inline: the loop asks for every line that it carries out in place.
  bool peekLine(std::string_view& line) const {
    if (terminal_ || unterminated_ || !noOtherThread()) {
      return false;
    }
    const std::string_view pending = pendingInput(stdin);
    const std::size_t seen = std::min(pending.size(), kLongLineStart + 1);
    const void* end = seen == 0 ? nullptr : std::memchr(pending.data(), '\n', seen);
    if (end == nullptr) {
      return false;
    }
    line = std::string_view(
        pending.data(), static_cast<std::size_t>(static_cast<const char*>(end) - pending.data()));
    return true;
  }
  void skipLine(std::size_t size) { consumeInput(stdin, size + 1); }

  // Whether the last line read was ended by the end of input instead of "\n".
  bool unterminated() const { return unterminated_; }
  // The reason (an errno value) of the last failed read.
  int error() const { return error_; }

 private:
  // Reads up to the line's end or until `line` outgrows `limit`.
  LineRead collect(std::string& line, std::size_t limit);

  bool terminal_;
  bool unterminated_ = false;
  int error_ = 0;
  std::string piece_;  // a piece taken a byte at a time, where stdio's buffer cannot be seen
};

}  // namespace pelm_tools::internal

#endif  // SHELL_STDIO_READER_H_
