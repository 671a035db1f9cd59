#ifndef SHELL_STDIO_READER_H_
#define SHELL_STDIO_READER_H_

// Reading the shell's lines from standard input through C stdio. Internal to the shell library;
// not installed.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace pelm_tools::internal {

// What one read of the loop gave.
enum class Read {
  line,        // a line to carry out
  streamed,    // a line too long to name a module, handed to a LongLineSink as it was read
  endOfInput,  // the input ended
  error,       // the input could not be read
};

// Takes the lines that are too long to name any module while they are read, so that none of
// them is ever held whole.
class LongLineSink {
 public:
  // How long a line may grow while it is collected: past this, it cannot name a module. Asked
  // only of lines that grow past kCollectedAlways.
  virtual std::size_t collectLimit() = 0;
  // The line so far, then the rest in pieces; then its end, after the whole line, or after a
  // read error, or where the end of input cut it off.
  virtual void begin(std::string_view start) = 0;
  virtual void more(std::string_view piece) = 0;
  virtual void end() = 0;

 protected:
  ~LongLineSink() = default;
};

// Lines up to this long are always collected whole.
inline constexpr std::size_t kCollectedAlways = 64 * 1024;

// The bytes that stdio has read into `file`'s buffer and not yet handed out, and how to hand
// them out. Scanning stdio's buffer in place keeps one position in the input for the shell and
// for everything else that reads it through stdio. Elsewhere than glibc nothing is pending.
std::string_view pendingInput(std::FILE* file);
void consumeInput(std::FILE* file, std::size_t count);

// Whether `file` holds output that it has not written yet (always true elsewhere than glibc,
// so that callers then flush it).
bool holdsOutput(std::FILE* file);

// Reads the lines of standard input through stdio's own buffer, one line at a time and never
// further, so that what a handler reads through std::cin or stdio comes from the same place.
// A read that a handled signal interrupts is retried, keeping what was read. On a terminal, an
// end of input that a handler read (Ctrl-D) ends only that read: the next line is read anew.
// The end of input that ends an unterminated line ends the input.
class StdioReader {
 public:
  explicit StdioReader(bool terminal) : terminal_(terminal) {}

  // Reads the next line into `line`, stopping right after its "\n", which is not kept. A line
  // that grows past what `longLines` collects goes to it instead, and the read gives
  // Read::streamed. Sets `error` to the reason of a failed read. Throws std::bad_alloc when the
  // line does not fit.
  Read read(std::string& line, int& error, LongLineSink& longLines);

  // Whether the last line read was ended by the end of input instead of "\n".
  bool unterminated() const { return unterminated_; }

 private:
  bool terminal_;
  bool unterminated_ = false;
};

}  // namespace pelm_tools::internal

#endif  // SHELL_STDIO_READER_H_
