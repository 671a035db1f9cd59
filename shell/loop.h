#ifndef SHELL_LOOP_H_
#define SHELL_LOOP_H_

// The prompt-read-carry-out loop over the standard streams, shared by beginShell() and
// Console::run(): the reader, the editor at a terminal, the prompt and the failure reports.
// Internal to the shell library; not installed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelm_tools::internal {

// What the loop carries its lines out with: the shell's global table, or a console's own.
class LineCommands {
 public:
  // Called once as the loop begins; the loop goes on while keepGoing() is true.
  virtual void begin() = 0;
  virtual bool keepGoing() const = 0;
  // How long a line may grow and still name something: a longer line (past 64 KiB as well) is
  // never held whole, and is reported as the shell reports a line naming no module, while it is
  // read.
  virtual std::size_t longestName() const = 0;
  virtual void carryOut(std::string& line) = 0;
  // Carries out `line` where that needs no copy of it, and says whether it did; otherwise the
  // line is collected and given to carryOut(). `line` lies in stdio's buffer of standard input.
  virtual bool carriedOutInPlace(std::string_view) { return false; }
  // The names that Tab may complete `typed`, the text before the cursor, to.
  virtual std::vector<std::string_view> completions(std::string_view typed) const = 0;

 protected:
  ~LineCommands() = default;
};

struct LoopSettings {
  const char* program = "shell";  // what the failure reports start with
  std::string prompt = "$: ";
  std::string historyFile;  // at a terminal with the editor: read at the start, each line saved
};

// Runs the loop and returns the exit status: 0 when keepGoing() turned false or the input ended,
// 1 after a read or write error or when memory ran out (reported on standard error as
// "<program>: read error: ...", "<program>: write error: ...", "<program>: out of memory"), and
// 1 when standard error could not be written. Standard output is flushed and checked first.
int runOnStandardStreams(LineCommands& commands, const LoopSettings& settings);

}  // namespace pelm_tools::internal

#endif  // SHELL_LOOP_H_
