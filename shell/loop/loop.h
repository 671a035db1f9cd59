#ifndef SHELL_LOOP_H_
#define SHELL_LOOP_H_

// The loop/ folder: the one loop over any line source, and the channel through which other
// threads print while it runs. It may include input/, editor/ and report/; module_shell/ and
// console/ include it, and it includes neither of them.
//
// The prompt-read-carry-out loop, shared by beginShell() and Console::run() over any line
// source: what it asks of the commands that carry its lines out, and the ways to run it.
// Internal to the shell library; not installed.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "input/line_source.h"
#include "pelm_tools/shell.h"

namespace pelm_tools::internal {

class PrintChannel;

// What the loop carries its lines out with: the shell's global table, or a console's own. Each
// line's fate is decided here, once: the loop only reads and prompts.
class LineCommands {
 public:
  // Called once as the loop begins; the loop goes on while keepGoing() is true.
  virtual void begin() = 0;
  virtual bool keepGoing() const = 0;

  // Carries out one whole line. With `inBuffer`, `line` lies in the source's own buffer, taken
  // from it already: its bytes stay valid only until something reads input (a handler may), so
  // what outlives that is copied first. Otherwise `line` stays valid until carryOut() returns.
  virtual void carryOut(std::string_view line, bool inBuffer) = 0;

  // For a line whose first bytes `start` have outgrown 64 KiB: how long the line may grow and
  // still name something. Past that it names nothing, whatever follows, and is reported while it
  // is read; SIZE_MAX has it held whole.
  virtual std::size_t collectLimit(std::string_view start) const = 0;
  // Reports a line that is past its collectLimit(): `start`, then what `rest` hands out up to
  // the line's end. False when the rest could not be read.
  virtual bool reportUnnamed(std::string_view start, LinePieces& rest) = 0;

  // What Tab may complete `typed`, the text before the cursor, to.
  virtual Completions completions(std::string_view typed) const = 0;

 protected:
  ~LineCommands() = default;
};

// How a run of the loop ended, with the reason (an errno value, or 0) of a failed read or write.
struct LoopEnd {
  ShellEnd end = ShellEnd::stopped;
  int error = 0;
};

// Runs the loop over `lines` until keepGoing() turns false, the input ends, or a prompt or a
// read fails.
LoopEnd runLoop(LineCommands& commands, LineSource& lines);

struct LoopSettings {
  const char* program = "shell";  // what the failure reports start with
  std::string prompt = "$: ";
  std::string historyFile;  // at a terminal with the editor: read at the start, each line saved
  // At a terminal with the editor and without a history file: the lines entered, kept across
  // runs by the caller; none: the history lasts one run.
  std::vector<std::string>* keptLines = nullptr;
  // Where texts printed from other threads while the loop runs go (see PrintChannel); none:
  // nothing is printed.
  PrintChannel* printing = nullptr;
  // At a terminal with the editor: Ctrl-C drops the line being typed even where the program has
  // a SIGINT handler of its own, which the editor then leaves uncalled (a console's way).
  bool interruptDropsTheLine = false;
};

// Runs the loop on the standard streams (through the editor where it applies, else through
// stdio) and returns the exit status: 0 when keepGoing() turned false or the input ended, 1
// after a read or write error or when memory ran out (reported on standard error as
// "<program>: read error: ...", "<program>: write error: ...", "<program>: out of memory"), and
// 1 when standard error could not be written. Standard output is flushed and checked first.
int runOnStandardStreams(LineCommands& commands, const LoopSettings& settings);

// The same over a caller's streams: lines from `in`, prompts on `out`, the failure reports on
// `errors`; 1 as well when `out` could not be flushed at the end or `errors` written.
int runOnStreams(LineCommands& commands, const LoopSettings& settings, std::istream& in,
                 std::ostream& out, std::ostream& errors);

}  // namespace pelm_tools::internal

#endif  // SHELL_LOOP_H_
