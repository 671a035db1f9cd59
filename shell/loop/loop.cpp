#include "loop/loop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <new>

#include "input/stdio_access.h"
#include "input/stdio_lines.h"
#include "input/stream_lines.h"
#include "loop/print_channel.h"
#include "report/report.h"
#if defined(PELM_TOOLS_LINE_EDITING_ENABLED)
#include "editor/line_editor.h"
#endif

namespace pelm_tools::internal {

namespace {

// The loop over a source of a static type: over StdioLines, which is final, its calls are
// direct, and inline where they are small.
template <typename Source>
LoopEnd runLoopOn(LineCommands& commands, Source& lines) {
  commands.begin();
  std::string line;
  while (commands.keepGoing()) {
    if (!lines.prompt()) {
      return {ShellEnd::writeError, lines.error()};
    }
    // A line whole in the source's buffer is carried out where it lies.
    std::string_view inPlace;
    if (lines.peekLine(inPlace)) {
      lines.skipLine(inPlace.size());
      commands.carryOut(inPlace, true);
      continue;
    }
    LineRead read = lines.read(line, kLongLineStart);
    // A line that has outgrown 64 KiB is collected as far as it may still name something, and
    // reported while the rest of it is read once it is past that.
    while (read == LineRead::longLine) {
      const std::size_t limit = commands.collectLimit(line);
      if (limit < line.size()) {
        read = commands.reportUnnamed(line, lines) ? LineRead::longLine : LineRead::error;
        break;
      }
      read = lines.collectMore(line, limit);
    }
    switch (read) {
      case LineRead::line:
        commands.carryOut(line, false);
        break;
      case LineRead::longLine:
        break;  // reported
      case LineRead::endOfInput:
        return {ShellEnd::endOfInput};
      case LineRead::writeError:
        return {ShellEnd::writeError, lines.error()};
      case LineRead::error:
        return {ShellEnd::readError, lines.error()};
    }
  }
  return {ShellEnd::stopped};
}

}  // namespace

LoopEnd runLoop(LineCommands& commands, LineSource& lines) { return runLoopOn(commands, lines); }

namespace {

// The loop over `lines`, whose output is `out`, with the texts printed meanwhile seen to where
// the settings ask for it.
template <typename Source>
LoopEnd runPrintedOn(LineCommands& commands, Source& lines, const LoopSettings& settings,
                     std::ostream& out, std::istream* in, bool editor) {
  if (settings.printing == nullptr) {
    return runLoopOn(commands, lines);
  }
  const PrintChannel::Run run(*settings.printing, out, in, settings.prompt, editor);
  PrintedLines<Source> printed(lines, *settings.printing);
  return runLoopOn(commands, printed);
}

// Through the editor where it applies, else through stdio.
LoopEnd runOnTheStandardStreams(LineCommands& commands, const LoopSettings& settings) {
#if defined(PELM_TOOLS_LINE_EDITING_ENABLED)
  EditorSettings editing;
  editing.program = settings.program;
  editing.prompt = settings.prompt;
  editing.historyFile = settings.historyFile;
  editing.keptLines = settings.keptLines;
  editing.interruptDropsTheLine = settings.interruptDropsTheLine;
  editing.completions = [&commands](std::string_view typed) { return commands.completions(typed); };
  if (const auto editor = LineEditor::open(std::move(editing))) {
    if (PrintChannel* printing = settings.printing) {
      editor->watchPrinted(printing->editorWake(),
                           [printing] { return printing->takeForEditor(); });
    }
    return runPrintedOn(commands, *editor, settings, std::cout, nullptr, true);
  }
#endif
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  if (!terminal) {
    widenStdinBuffer();  // a terminal gives a line a read, whatever the buffer
  }
  StdioLines lines(settings.prompt, terminal);
  return runPrintedOn(commands, lines, settings, std::cout, nullptr, false);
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

// The exit status, with the one-line report of a failure on `errors`.
int exitStatusOf(LoopEnd loop, const char* program, std::ostream& errors) {
  int status = 0;
  if (loop.end == ShellEnd::readError) {
    reportFailure(errors, program, "read error", loop.error);
    status = 1;
  } else if (loop.end == ShellEnd::writeError) {
    reportFailure(errors, program, "write error", loop.error);
    status = 1;
  }
  return errors ? status : 1;
}

}  // namespace

int runOnStandardStreams(LineCommands& commands, const LoopSettings& settings) {
  LoopEnd loop;
  try {
    loop = runOnTheStandardStreams(commands, settings);
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    reportFailure(std::cerr, settings.program, "out of memory", 0);
    return 1;
  }
  const int status = exitStatusOf(finishOutput(loop), settings.program, std::cerr);
  // Reports that could not be written (2>/dev/full, 2>&-) are a failure too, though nothing
  // more can be said of it.
  return std::ferror(stderr) != 0 ? 1 : status;
}

int runOnStreams(LineCommands& commands, const LoopSettings& settings, std::istream& in,
                 std::ostream& out, std::ostream& errors) {
  StreamLines lines(in, out, settings.prompt);
  LoopEnd loop;
  try {
    loop = runPrintedOn(commands, lines, settings, out, &in, false);
  } catch (const std::bad_alloc&) {
    out.flush();
    reportFailure(errors, settings.program, "out of memory", 0);
    return 1;
  }
  if (loop.end != ShellEnd::readError && loop.end != ShellEnd::writeError && !out.flush()) {
    loop = {ShellEnd::writeError, 0};
  }
  return exitStatusOf(loop, settings.program, errors);
}

}  // namespace pelm_tools::internal
