#include "shell.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <utility>

bool running = false;

namespace {

// `text` in single quotes, so that blanks show, with control bytes, the quote and the backslash
// escaped: 'ls\r', 'it\'s', '\x01'. Other bytes pass as they are.
std::string quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '\'';
  return out;
}

// One line on standard error: "shell: <what>", then the reason if `error` names one.
void reportFailure(const char* what, int error) {
  std::string message = std::string("shell: ") + what;
  if (error != 0) {
    message += ": ";
    message += std::strerror(error);
  }
  message += '\n';
  std::cerr << message;
}

}  // namespace

void execute(std::string line) { execute(std::move(line), std::cerr); }

void execute(std::string line, std::ostream& diagnostics) {
  const module found = getModule(line);
  if (found.handler != nullptr) {
    found.handler(std::string("sdf"));
  } else if (!line.empty()) {
    // Written in one piece, so that an unbuffered stream makes one write of it.
    diagnostics << "shell: no module named " + quoted(line) + "\n";
  }
}

ShellEnd beginShell(std::istream& in, std::ostream& out, std::ostream& diagnostics) {
  running = true;
  std::string line;
  while (running) {
    out << "$: ";
    if (!out.flush()) {
      return ShellEnd::writeError;
    }
    if (!std::getline(in, line)) {
      return in.eof() && !in.bad() ? ShellEnd::endOfInput : ShellEnd::readError;
    }
    execute(line, diagnostics);
  }
  return ShellEnd::stopped;
}

int beginShell() {
  ShellEnd end = beginShell(std::cin, std::cout, std::cerr);
  int error = errno;  // the reason for a failed read or write, before anything else runs
  // std::cin reads through stdin, whose error flag tells a failed read from the end of input.
  if (end == ShellEnd::endOfInput && std::ferror(stdin) != 0) {
    end = ShellEnd::readError;
  }
  if (end == ShellEnd::endOfInput && ::isatty(STDIN_FILENO) == 1) {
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
  switch (end) {
    case ShellEnd::readError:
      reportFailure("read error", error);
      return 1;
    case ShellEnd::writeError:
      reportFailure("write error", error);
      return 1;
    case ShellEnd::stopped:
    case ShellEnd::endOfInput:
      break;
  }
  return 0;
}
