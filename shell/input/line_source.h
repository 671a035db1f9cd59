#ifndef SHELL_LINE_SOURCE_H_
#define SHELL_LINE_SOURCE_H_

// The input/ folder: the line sources that need no terminal (stdio's buffer, a caller's streams)
// and what they ask of stdio beyond its standard interface. It includes no other folder of the
// library; every other folder may include it.
//
// Where the loop's lines come from and where its prompts go: the interface between the loop and
// its three sources (standard input through stdio, the editor at a terminal, a caller's
// streams). It knows nothing of what the lines name. Internal to the shell library; not
// installed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelm_tools::internal {

// What one read gave.
enum class LineRead {
  line,        // a whole line (or the last piece of a long one)
  longLine,    // the start of a line that outgrew the limit, or a piece of it: more follows
  endOfInput,  // the input ended
  error,       // the input could not be read; error() says why
  writeError,  // what the source writes itself (the editor's listing) could not be written
};

// Lines up to this long are always collected whole; past it, a line is a long one, which the
// commands collect only as far as it may name something.
inline constexpr std::size_t kLongLineStart = 64 * 1024;

// The rest of a line that is too long to hold, a piece at a time.
class LinePieces {
 public:
  // The next piece, valid until the next call: LineRead::longLine while more follows,
  // LineRead::line for the last (perhaps empty), LineRead::error when the input could not be read.
  virtual LineRead nextPiece(std::string_view& piece) = 0;

 protected:
  ~LinePieces() = default;
};

class LineSource : public LinePieces {
 public:
  // Writes the prompt and makes it visible before the next read waits. False when it could not
  // be written; error() then says why.
  virtual bool prompt() = 0;

  // The next line, without its "\n", where it lies whole in the source's own buffer: seen there
  // and left there until skipLine(line.size()) takes it, after which its bytes stay as they are
  // until the source reads on. False where the source has no such line at hand; read() then
  // collects it.
  virtual bool peekLine(std::string_view& /*line*/) { return false; }
  virtual void skipLine(std::size_t /*size*/) {}

  // Reads the next line into `line`, without its "\n":
  //   LineRead::line      `line` is the whole line
  //   LineRead::longLine  `line` is its first limit + 1 bytes or more; collectMore() goes on
  //                   collecting it to a higher limit, or nextPiece() hands out the rest
  // A source that holds every line whole anyway (the editor) may give LineRead::line at any length.
  virtual LineRead read(std::string& line, std::size_t limit) = 0;
  virtual LineRead collectMore(std::string& line, std::size_t limit) = 0;

  // The reason (an errno value, or 0 where the source cannot tell) of the last failed prompt or
  // read.
  virtual int error() const = 0;

 protected:
  ~LineSource() = default;
};

// What Tab may complete the text before the cursor to: each continuation is that whole text as
// it would read completed (so each starts with it where it can be completed), and a list of
// them shows each from `shownFrom` on, the word that is being completed.
struct Completions {
  std::vector<std::string> continuations;
  std::size_t shownFrom = 0;
};

}  // namespace pelm_tools::internal

#endif  // SHELL_LINE_SOURCE_H_
