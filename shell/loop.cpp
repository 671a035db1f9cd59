#include "loop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <new>
#include <optional>
#include <type_traits>

#include "report.h"
#include "stdio_access.h"
#include "stdio_reader.h"
#if defined(PELM_TOOLS_LINE_EDITING_ENABLED)
#include "line_editor.h"
#endif

namespace pelm_tools::internal {

namespace {

// How a run of the loop ended, with the reason (an errno value, or 0) of a failed read or write.
enum class End { stopped, endOfInput, readError, writeError };
struct LoopEnd {
  End end = End::stopped;
  int error = 0;
};

// The lines of standard input through stdio's buffer, each prompted for with one write.
class StdioLines {
 public:
  StdioLines(const LineCommands& commands, std::string_view prompt, bool terminal)
      : commands_(commands), prompt_(prompt), terminal_(terminal), reader_(terminal) {}

  // Writes the prompt and makes it visible: when stdout holds nothing, in one write straight to
  // descriptor 1, which is what fputs and fflush would make of it; otherwise after what
  // handlers left in stdout. Nothing, or the reason (errno, perhaps 0) that the write failed.
  std::optional<int> prompt() const {
    if (holdsOutputOrFailed(stdout)) {
      errno = 0;
      const bool written =
          std::fwrite(prompt_.data(), 1, prompt_.size(), stdout) == prompt_.size() &&
          std::fflush(stdout) == 0;
      return written ? std::nullopt : std::optional<int>(errno);
    }
    std::string_view rest = prompt_;
    while (!rest.empty()) {
      const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        return errno;
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
  }

  // The next line; a line that outgrows 64 KiB and every name is handed out as Read::longLine,
  // its start in `line` and the rest through nextPiece.
  Read read(std::string& line) {
    Read read = reader_.read(line, kCollectedAlways);
    if (read == Read::longLine) {
      const std::size_t longest = commands_.longestName();
      if (longest > kCollectedAlways) {
        read = reader_.collectMore(line, longest);
      }
    }
    if (read == Read::line && reader_.unterminated() && terminal_) {
      std::cout << '\n' << std::flush;  // the typed text is on the screen, without "\n"
    }
    return read;
  }
  Read nextPiece(std::string_view& piece) { return reader_.nextPiece(piece); }
  // The next line where it lies in stdio's buffer, when it is whole there (see StdioReader).
  bool peekLine(std::string_view& line) const { return reader_.peekLine(line); }
  void skipLine(std::size_t size) { reader_.skipLine(size); }
  int error() const { return reader_.error(); }

 private:
  const LineCommands& commands_;
  std::string_view prompt_;
  bool terminal_;
  StdioReader reader_;
};

#if defined(PELM_TOOLS_LINE_EDITING_ENABLED)
// Lines from the editor, which writes the prompt itself, through stdout after what handlers
// wrote.
class EditedLines {
 public:
  explicit EditedLines(LineEditor& editor) : editor_(editor) {}

  static std::optional<int> prompt() { return std::nullopt; }
  Read read(std::string& line) { return editor_.read(line); }
  int error() const { return editor_.error(); }

 private:
  LineEditor& editor_;
};
#endif

// The one place that decides what becomes of a line that the loop read, whatever its length:
// a whole line goes to the commands; a long line (Read::longLine) has outgrown every name, so
// it names none, and its report is written while the rest of it is read, so that it is never
// held whole. False when the rest could not be read.
template <typename Lines>
bool carryOut(LineCommands& commands, std::string& line, Read read, Lines& lines) {
  if (read == Read::line) {
    commands.carryOut(line);
    return true;
  }
  if constexpr (std::is_same_v<Lines, StdioLines>) {
    StreamedReport report(std::cerr);
    report.append(line);
    for (;;) {
      std::string_view piece;
      const Read more = lines.nextPiece(piece);
      report.append(piece);
      if (more != Read::longLine) {
        report.finish();
        return more != Read::error;
      }
    }
  }
  return true;  // only stdio's lines come in pieces
}

// The loop itself, over a source of lines with prompt() (nothing, or the reason it failed),
// read() and error() (the reason of a failed read).
template <typename Lines>
LoopEnd runLoop(LineCommands& commands, Lines& lines) {
  commands.begin();
  std::string line;
  while (commands.keepGoing()) {
    if (const std::optional<int> failure = lines.prompt()) {
      return {End::writeError, *failure};
    }
    if constexpr (std::is_same_v<Lines, StdioLines>) {
      // A line whole in stdio's buffer that needs no copy (one naming no module) is carried out
      // where it lies.
      std::string_view inPlace;
      if (lines.peekLine(inPlace) && commands.carriedOutInPlace(inPlace)) {
        lines.skipLine(inPlace.size());
        continue;
      }
    }
    const Read read = lines.read(line);
    if (read == Read::endOfInput) {
      return {End::endOfInput};
    }
    if (read == Read::writeError) {
      return {End::writeError, lines.error()};
    }
    if (read == Read::error || !carryOut(commands, line, read, lines)) {
      return {End::readError, lines.error()};
    }
  }
  return {End::stopped};
}

// Through the editor where it applies, else through stdio.
LoopEnd runOnTheStreams(LineCommands& commands, const LoopSettings& settings) {
#if defined(PELM_TOOLS_LINE_EDITING_ENABLED)
  if (const auto editor = LineEditor::open(commands, settings)) {
    EditedLines lines(*editor);
    return runLoop(commands, lines);
  }
#endif
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  if (!terminal) {
    widenStdinBuffer();  // a terminal gives a line a read, whatever the buffer
  }
  StdioLines lines(commands, settings.prompt, terminal);
  return runLoop(commands, lines);
}

// Once the loop has ended: a fresh line at a terminal after the end of input, and what
// handlers wrote since the last prompt written out and checked.
LoopEnd finishOutput(LoopEnd loop) {
  if (loop.end == End::endOfInput && ::isatty(STDOUT_FILENO) == 1) {
    std::cout << '\n';
  }
  if (loop.end != End::readError && loop.end != End::writeError) {
    errno = 0;
    if (!std::cout.flush() || std::fflush(stdout) != 0) {
      return {End::writeError, errno};
    }
  }
  return loop;
}

// The exit status, with the one-line report of a failure.
int exitStatusOf(LoopEnd loop, const char* program) {
  int status = 0;
  if (loop.end == End::readError) {
    reportFailure(program, "read error", loop.error);
    status = 1;
  } else if (loop.end == End::writeError) {
    reportFailure(program, "write error", loop.error);
    status = 1;
  }
  // Reports that could not be written (2>/dev/full, 2>&-) are a failure too, though nothing
  // more can be said of it.
  if (!std::cerr || std::ferror(stderr) != 0) {
    status = 1;
  }
  return status;
}

}  // namespace

int runOnStandardStreams(LineCommands& commands, const LoopSettings& settings) {
  LoopEnd loop;
  try {
    loop = runOnTheStreams(commands, settings);
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    reportFailure(settings.program, "out of memory", 0);
    return 1;
  }
  return exitStatusOf(finishOutput(loop), settings.program);
}

}  // namespace pelm_tools::internal
