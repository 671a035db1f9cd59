#include "pelm_tools/shell.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>
#include <new>
#include <utility>

#include "report.h"
#include "stdio_reader.h"
#if defined(PELM_TOOLS_LINE_EDITING_ENABLED)
#include "line_editor.h"
#endif

namespace pelm_tools {

bool running = false;

namespace {

using internal::Read;

// The loop itself, over whatever writes the prompt and reads a line.
ShellEnd runLoop(const std::function<bool()>& prompt,
                 const std::function<Read(std::string&)>& readLine, std::ostream& diagnostics) {
  running = true;
  std::string line;
  while (running) {
    if (!prompt()) {
      return ShellEnd::writeError;
    }
    switch (readLine(line)) {
      case Read::line:
        break;
      case Read::endOfInput:
        return ShellEnd::endOfInput;
      case Read::error:
        return ShellEnd::readError;
    }
    execute(std::move(line), diagnostics);
  }
  return ShellEnd::stopped;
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
  return runLoop([&] { return static_cast<bool>(out << "$: " << std::flush); },
                 [&](std::string& line) {
                   if (std::getline(in, line)) {
                     return Read::line;
                   }
                   return in.eof() && !in.bad() ? Read::endOfInput : Read::error;
                 },
                 diagnostics);
}

int beginShell() {
  const bool inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
  int error = 0;  // the reason for the failure that ended the loop
  bool outOfMemory = false;
  ShellEnd end = ShellEnd::stopped;
  try {
#if defined(PELM_TOOLS_LINE_EDITING_ENABLED)
    if (const auto editor = internal::LineEditor::open()) {
      // The editor writes the prompt itself, through stdout after what handlers wrote.
      end = runLoop([] { return true; },
                    [&](std::string& line) { return editor->read(line, error); }, std::cerr);
    } else
#endif
    {
      internal::StdioReader reader(inputIsTerminal);
      end = runLoop(
          [&] {
            // Straight into stdout, where std::cout and printf put what handlers write.
            errno = 0;
            const bool written = std::fputs("$: ", stdout) >= 0 && std::fflush(stdout) == 0;
            error = errno;
            return written;
          },
          [&](std::string& line) {
            const Read read = reader.read(line, error);
            if (read == Read::line && reader.unterminated() && inputIsTerminal) {
              std::cout << '\n' << std::flush;  // the typed text is on the screen, without "\n"
            }
            return read;
          },
          std::cerr);
    }
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  if (outOfMemory) {
    std::cout.flush();
    internal::reportFailure("out of memory", 0);
    return 1;
  }
  if (end == ShellEnd::endOfInput && ::isatty(STDOUT_FILENO) == 1) {
    std::cout << '\n';
  }
  if (end != ShellEnd::readError && end != ShellEnd::writeError) {
    // What handlers wrote since the last prompt has to reach its file too.
    errno = 0;
    if (!std::cout.flush() || std::fflush(stdout) != 0) {
      end = ShellEnd::writeError;
      error = errno;
    }
  }
  int status = 0;
  switch (end) {
    case ShellEnd::readError:
      internal::reportFailure("read error", error);
      status = 1;
      break;
    case ShellEnd::writeError:
      internal::reportFailure("write error", error);
      status = 1;
      break;
    case ShellEnd::stopped:
    case ShellEnd::endOfInput:
      break;
  }
  // Reports that could not be written (2>/dev/full, 2>&-) are a failure too, though nothing
  // more can be said of it.
  if (!std::cerr || std::ferror(stderr) != 0) {
    status = 1;
  }
  return status;
}

}  // namespace pelm_tools
