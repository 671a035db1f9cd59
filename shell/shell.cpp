#include "pelm_tools/shell.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "report.h"
#include "stdio_access.h"
#include "stdio_reader.h"
#if defined(PELM_TOOLS_LINE_EDITING_ENABLED)
#include "line_editor.h"
#endif

namespace pelm_tools {

bool running = false;

namespace {

using internal::Read;

// How a run of the loop ended, with the reason (an errno value, or 0) of a failed read or write.
struct LoopEnd {
  ShellEnd end = ShellEnd::stopped;
  int error = 0;
};

// The length of the longest name in the table, which a line must outgrow to name no module.
std::size_t longestModuleName() {
  std::size_t longest = 0;
  const std::int32_t last = std::min(top, moduleCapacity - 1);
  for (std::int32_t i = 0; i <= last; ++i) {
    longest = std::max(longest, modules[i].name.size());
  }
  return longest;
}

// The lines of standard input through stdio's buffer, each prompted for with one write.
class StdioLines {
 public:
  explicit StdioLines(bool terminal) : terminal_(terminal), reader_(terminal) {}

  // Writes the prompt and makes it visible: when stdout holds nothing, in one write straight to
  // descriptor 1, which is what fputs and fflush would make of it; otherwise after what
  // handlers left in stdout. Nothing, or the reason (errno, perhaps 0) that the write failed.
  std::optional<int> prompt() const {
    static constexpr std::string_view kPrompt = "$: ";
    errno = 0;
    if (internal::holdsOutput(stdout) || std::ferror(stdout) != 0) {
      const bool written = std::fputs(kPrompt.data(), stdout) >= 0 && std::fflush(stdout) == 0;
      return written ? std::nullopt : std::optional<int>(errno);
    }
    std::string_view rest = kPrompt;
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

  // The next line; a line that outgrows 64 KiB and every module name is handed out as
  // Read::longLine, its start in `line` and the rest through nextPiece.
  Read read(std::string& line) {
    Read read = reader_.read(line, internal::kCollectedAlways);
    if (read == Read::longLine) {
      const std::size_t longest = longestModuleName();
      if (longest > internal::kCollectedAlways) {
        read = reader_.collectMore(line, longest);
      }
    }
    if (read == Read::line && reader_.unterminated() && terminal_) {
      std::cout << '\n' << std::flush;  // the typed text is on the screen, without "\n"
    }
    return read;
  }
  Read nextPiece(std::string_view& piece) { return reader_.nextPiece(piece); }
  int error() const { return reader_.error(); }

 private:
  bool terminal_;
  internal::StdioReader reader_;
};

// The one place that decides what becomes of a line that the loop read, whatever its length:
// a line naming a module runs it, through execute; a line naming none is reported. A long line
// (Read::longLine) has outgrown every name, so it names none, and its report is written while
// the rest of it is read, so that it is never held whole. False when the rest could not be read.
template <typename Lines>
bool carryOut(std::string& line, Read read, Lines& lines, std::ostream& diagnostics) {
  if (read == Read::line) {
    execute(std::move(line), diagnostics);
    return true;
  }
  if constexpr (std::is_same_v<Lines, StdioLines>) {
    internal::StreamedReport report(diagnostics);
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
LoopEnd runLoop(Lines& lines, std::ostream& diagnostics) {
  running = true;
  std::string line;
  while (running) {
    if (const std::optional<int> failure = lines.prompt()) {
      return {ShellEnd::writeError, *failure};
    }
    const Read read = lines.read(line);
    if (read == Read::endOfInput) {
      return {ShellEnd::endOfInput};
    }
    if (read == Read::error || !carryOut(line, read, lines, diagnostics)) {
      return {ShellEnd::readError, lines.error()};
    }
  }
  return {ShellEnd::stopped};
}

// Lines from any istream, prompted for on any ostream.
class StreamLines {
 public:
  StreamLines(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  std::optional<int> prompt() const {
    return out_ << "$: " << std::flush ? std::nullopt : std::optional<int>(0);
  }
  Read read(std::string& line) {
    if (std::getline(in_, line)) {
      return Read::line;
    }
    return in_.eof() && !in_.bad() ? Read::endOfInput : Read::error;
  }
  static int error() { return 0; }

 private:
  std::istream& in_;
  std::ostream& out_;
};

#if defined(PELM_TOOLS_LINE_EDITING_ENABLED)
// Lines from the editor, which writes the prompt itself, through stdout after what handlers
// wrote.
class EditedLines {
 public:
  explicit EditedLines(internal::LineEditor& editor) : editor_(editor) {}

  static std::optional<int> prompt() { return std::nullopt; }
  Read read(std::string& line) { return editor_.read(line); }
  int error() const { return editor_.error(); }

 private:
  internal::LineEditor& editor_;
};
#endif

// The loop over the standard streams: through the editor where it applies, else through stdio.
LoopEnd runOnStandardStreams() {
#if defined(PELM_TOOLS_LINE_EDITING_ENABLED)
  if (const auto editor = internal::LineEditor::open()) {
    EditedLines lines(*editor);
    return runLoop(lines, std::cerr);
  }
#endif
  StdioLines lines(::isatty(STDIN_FILENO) == 1);
  return runLoop(lines, std::cerr);
}

// Once the loop has ended: a fresh line at a terminal after the end of input, and what
// handlers wrote since the last prompt written out and checked.
LoopEnd finishOutput(LoopEnd loop) {
  if (loop.end == ShellEnd::endOfInput && ::isatty(STDOUT_FILENO) == 1) {
    std::cout << '\n';
  }
  if (loop.end != ShellEnd::readError && loop.end != ShellEnd::writeError) {
    errno = 0;
    if (!std::cout.flush() || std::fflush(stdout) != 0) {
      return {ShellEnd::writeError, errno};
    }
  }
  return loop;
}

// The exit status, with the one-line report of a failure.
int exitStatusOf(LoopEnd loop) {
  int status = 0;
  if (loop.end == ShellEnd::readError) {
    internal::reportFailure("read error", loop.error);
    status = 1;
  } else if (loop.end == ShellEnd::writeError) {
    internal::reportFailure("write error", loop.error);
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

void execute(std::string line) { execute(std::move(line), std::cerr); }

void execute(std::string line, std::ostream& diagnostics) {
  // The lookup of getModule, without the copy of the line that getModule takes. Only the
  // handler is kept: the handler may change the table while it runs.
  const struct module* found = findModule(line);
  const ModuleHandler handler = found != nullptr ? found->handler : nullptr;
  if (handler != nullptr) {
    handler(std::string("sdf"));
  } else if (!line.empty()) {
    internal::reportUnknown(line, diagnostics);
  }
}

ShellEnd beginShell(std::istream& in, std::ostream& out, std::ostream& diagnostics) {
  StreamLines lines(in, out);
  return runLoop(lines, diagnostics).end;
}

int beginShell() {
  LoopEnd loop;
  try {
    loop = runOnStandardStreams();
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    internal::reportFailure("out of memory", 0);
    return 1;
  }
  return exitStatusOf(finishOutput(loop));
}

}  // namespace pelm_tools
