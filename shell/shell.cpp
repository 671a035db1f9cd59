#include "pelm_tools/shell.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <new>
#include <optional>
#include <string_view>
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

// The loop itself, over whatever writes the prompt (`prompt()`, false when it could not) and
// reads a line (`readLine(line)`, a Read).
template <typename Prompt, typename ReadLine>
ShellEnd runLoop(Prompt&& prompt, ReadLine&& readLine, std::ostream& diagnostics) {
  running = true;
  std::string line;
  while (running) {
    if (!prompt()) {
      return ShellEnd::writeError;
    }
    switch (readLine(line)) {
      case Read::line:
        break;
      case Read::streamed:
        continue;  // reported while it was read
      case Read::endOfInput:
        return ShellEnd::endOfInput;
      case Read::error:
        return ShellEnd::readError;
    }
    execute(std::move(line), diagnostics);
  }
  return ShellEnd::stopped;
}

// Writes the prompt and makes it visible. When stdout holds nothing, in one write straight to
// descriptor 1, which is what fputs and fflush would make of it; otherwise after what handlers
// left in stdout.
bool writePrompt(int& error) {
  static constexpr char kPrompt[] = "$: ";
  errno = 0;
  if (!internal::holdsOutput(stdout) && std::ferror(stdout) == 0) {
    std::string_view rest(kPrompt, sizeof kPrompt - 1);
    while (!rest.empty()) {
      const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
      if (written < 0) {
        if (errno == EINTR) {
          continue;
        }
        error = errno;
        return false;
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }
  const bool written = std::fputs(kPrompt, stdout) >= 0 && std::fflush(stdout) == 0;
  error = errno;
  return written;
}

// Reports the lines too long to name a module while they are read, so that none is held whole.
class LongLineReports final : public internal::LongLineSink {
 public:
  explicit LongLineReports(std::ostream& diagnostics) : diagnostics_(diagnostics) {}

  std::size_t collectLimit() override {
    std::size_t longest = 0;
    const std::int32_t last = std::min(top, moduleCapacity - 1);
    for (std::int32_t i = 0; i <= last; ++i) {
      longest = std::max(longest, modules[i].name.size());
    }
    return longest;
  }
  void begin(std::string_view start) override {
    report_.emplace(diagnostics_);
    report_->append(start);
  }
  void more(std::string_view piece) override { report_->append(piece); }
  void end() override {
    report_->finish();
    report_.reset();
  }

 private:
  std::ostream& diagnostics_;
  std::optional<internal::StreamedReport> report_;
};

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
      LongLineReports longLines(std::cerr);
      end = runLoop([&] { return writePrompt(error); },
                    [&](std::string& line) {
                      const Read read = reader.read(line, error, longLines);
                      if (read == Read::line && reader.unterminated() && inputIsTerminal) {
                        std::cout << '\n'
                                  << std::flush;  // the typed text is on the screen, without "\n"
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
