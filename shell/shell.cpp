#include "pelm_tools/shell.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <new>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelm_tools {

bool running = false;

namespace {

// Reports longer than this go out in pieces of this size, so that a huge line is never copied
// whole into its report.
constexpr std::size_t kReportChunk = 64 * 1024;

// The length of the UTF-8 sequence at the start of `text` when it is complete, valid (no
// overlong form, no surrogate, nothing above U+10FFFF) and not a C1 control (U+0080 to
// U+009F); 0 otherwise. `text` starts with a byte of 0x80 or more.
std::size_t printableSequenceLength(std::string_view text) {
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    low = lead == 0xc2 ? 0xa0 : 0x80;  // \xc2\x80 to \xc2\x9f are the C1 controls
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = lead == 0xe0 ? 0xa0 : 0x80;
    high = lead == 0xed ? 0x9f : 0xbf;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = lead == 0xf0 ? 0x90 : 0x80;
    high = lead == 0xf4 ? 0x8f : 0xbf;
  } else {
    return 0;
  }
  if (text.size() < length || byteAt(1) < low || byteAt(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byteAt(i) < 0x80 || byteAt(i) > 0xbf) {
      return 0;
    }
  }
  return length;
}

// Whether an ASCII byte stands for itself inside the quotes.
bool plainAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7f && byte != '\'' && byte != '\\';
}

// The length of the run of bytes at the start of `text` that stand for themselves.
std::size_t plainRunLength(std::string_view text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: in signed terms a plain byte lies above 0x1f and below 0x7f (so
  // bytes of 0x80 and more, negative, fail too) and is neither a quote nor a backslash.
  const __m128i aboveControls = _mm_set1_epi8(0x1f);
  const __m128i delete_ = _mm_set1_epi8(0x7f);
  const __m128i quote = _mm_set1_epi8('\'');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i printable =
        _mm_and_si128(_mm_cmpgt_epi8(block, aboveControls), _mm_cmplt_epi8(block, delete_));
    const __m128i special =
        _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash));
    const int plain = _mm_movemask_epi8(_mm_andnot_si128(special, printable));
    if (plain != 0xffff) {
      return i + static_cast<std::size_t>(__builtin_ctz(~static_cast<unsigned>(plain)));
    }
  }
#endif
  while (i < text.size() && plainAscii(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  return i;
}

// Builds a report in a fixed buffer and writes it out in one piece, or in pieces of
// kReportChunk when it is longer: no allocation, and no copy of a huge line.
class ReportWriter {
 public:
  explicit ReportWriter(std::ostream& out) : out_(out) {}
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  void append(std::string_view text) {
    while (!text.empty()) {
      if (used_ == sizeof buffer_) {
        flush();
      }
      const std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }

  // Appends `text` as it appears inside the quotes of a report: 'ls\r', 'it\'s', '\x01',
  // 'caf\xc3' for a cut-off "é", 'café' in full.
  void appendQuoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    while (!text.empty()) {
      std::size_t length = plainRunLength(text);
      if (length == 0 && static_cast<unsigned char>(text.front()) >= 0x80) {
        length = printableSequenceLength(text);
      }
      if (length != 0) {
        append(text.substr(0, length));
        text.remove_prefix(length);
        continue;
      }
      const auto byte = static_cast<unsigned char>(text.front());
      text.remove_prefix(1);
      switch (byte) {
        case '\'':
          append("\\'");
          break;
        case '\\':
          append("\\\\");
          break;
        case '\t':
          append("\\t");
          break;
        case '\r':
          append("\\r");
          break;
        case '\n':
          append("\\n");
          break;
        default:
          const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
          append(std::string_view(escaped, sizeof escaped));
      }
    }
  }

  void flush() {
    out_.write(buffer_, static_cast<std::streamsize>(used_));
    used_ = 0;
  }

 private:
  std::ostream& out_;
  char buffer_[kReportChunk];
  std::size_t used_ = 0;
};

// Writes "shell: no module named '<line>'\n" to `diagnostics`.
void reportUnknown(std::string_view line, std::ostream& diagnostics) {
  ReportWriter report(diagnostics);
  report.append("shell: no module named '");
  report.appendQuoted(line);
  report.append("'\n");
  report.flush();
}

// One line on standard error, "shell: <what>" and the reason if `error` names one, written
// without allocating, since running out of memory is one of the failures it reports.
void reportFailure(const char* what, int error) {
  char message[256];
  const int length = error != 0 ? std::snprintf(message, sizeof message, "shell: %s: %s\n", what,
                                                std::strerror(error))
                                : std::snprintf(message, sizeof message, "shell: %s\n", what);
  if (length > 0) {
    std::cerr.write(message, std::min<std::streamsize>(length, sizeof message - 1));
  }
}

// What one read of the loop gave.
enum class Read { line, endOfInput, error };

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

// Holds stdio's lock on a file for one line's read.
class FileLock {
 public:
  explicit FileLock(std::FILE* file) : file_(file) { ::flockfile(file_); }
  ~FileLock() { ::funlockfile(file_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::FILE* file_;
};

// The bytes that stdio has read into `file`'s buffer and not yet handed out, and how to hand
// them out. Scanning stdio's buffer in place keeps one position in the input for the shell and
// for everything else that reads it through stdio. Elsewhere than glibc nothing is pending,
// and lines are read a byte at a time through getc_unlocked.
#if defined(__GLIBC__)
std::string_view pendingInput(std::FILE* file) {
  return {file->_IO_read_ptr, static_cast<std::size_t>(file->_IO_read_end - file->_IO_read_ptr)};
}
void consumeInput(std::FILE* file, std::size_t count) { file->_IO_read_ptr += count; }
#else
std::string_view pendingInput(std::FILE*) { return {}; }
void consumeInput(std::FILE*, std::size_t) {}
#endif

// Reads the next line of standard input into `line`, stopping right after its "\n". Sets
// `unterminated` when the end of input ended the line instead, and `error` to the reason of a
// failed read.
Read readStandardLine(std::string& line, bool& unterminated, int& error) {
  line.clear();
  unterminated = false;
  const FileLock lock(stdin);
  try {
    for (;;) {
      const std::string_view pending = pendingInput(stdin);
      if (!pending.empty()) {
        const std::size_t end = pending.find('\n');
        line.append(pending.substr(0, end));
        if (end != std::string_view::npos) {
          consumeInput(stdin, end + 1);
          return Read::line;
        }
        consumeInput(stdin, pending.size());
        continue;
      }
      errno = 0;
      const int c = getc_unlocked(stdin);  // refills stdio's buffer
      if (c == EOF) {
        if (std::ferror(stdin) != 0) {
          error = errno;
          return Read::error;
        }
        unterminated = !line.empty();
        return line.empty() ? Read::endOfInput : Read::line;
      }
      if (c == '\n') {
        return Read::line;
      }
      line.push_back(static_cast<char>(c));
    }
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
    return Read::error;
  }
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
    reportUnknown(line, diagnostics);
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
    end = runLoop(
        [&] {
          // Straight into stdout, where std::cout and printf put what handlers write.
          errno = 0;
          const bool written = std::fputs("$: ", stdout) >= 0 && std::fflush(stdout) == 0;
          error = errno;
          return written;
        },
        [&](std::string& line) {
          bool unterminated = false;
          const Read read = readStandardLine(line, unterminated, error);
          if (read == Read::line && unterminated && inputIsTerminal) {
            std::cout << '\n' << std::flush;  // the typed text is on the screen, without "\n"
          }
          return read;
        },
        std::cerr);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  if (outOfMemory) {
    std::cout.flush();
    reportFailure("out of memory", 0);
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
      reportFailure("read error", error);
      status = 1;
      break;
    case ShellEnd::writeError:
      reportFailure("write error", error);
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
