#include "stdio_reader.h"

#include <algorithm>
#include <cerrno>

namespace pelm_tools::internal {

namespace {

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

}  // namespace

#if defined(__GLIBC__)
std::string_view pendingInput(std::FILE* file) {
  return {file->_IO_read_ptr, static_cast<std::size_t>(file->_IO_read_end - file->_IO_read_ptr)};
}
void consumeInput(std::FILE* file, std::size_t count) { file->_IO_read_ptr += count; }
bool holdsOutput(std::FILE* file) { return file->_IO_write_ptr > file->_IO_write_base; }
#else
bool holdsOutput(std::FILE*) { return true; }
// Lines are then read a byte at a time through getc_unlocked.
std::string_view pendingInput(std::FILE*) { return {}; }
void consumeInput(std::FILE*, std::size_t) {}
#endif

Read StdioReader::read(std::string& line, int& error, LongLineSink& longLines) {
  line.clear();
  if (unterminated_) {
    return Read::endOfInput;  // the end of input that ended the last line
  }
  const FileLock lock(stdin);
  if (terminal_) {
    clearerr_unlocked(stdin);  // a handler's Ctrl-D ended only the handler's read
  }
  std::size_t limit = kCollectedAlways;
  bool askedLimit = false;
  bool streaming = false;
  // Takes `bytes` of the line: into `line` while it is collected, else to `longLines`.
  const auto take = [&](std::string_view bytes) {
    if (streaming) {
      longLines.more(bytes);
      return;
    }
    line.append(bytes);
    if (line.size() > limit && !askedLimit) {
      askedLimit = true;
      limit = std::max(limit, longLines.collectLimit());
    }
    if (line.size() > limit) {
      streaming = true;
      longLines.begin(line);
      line.clear();
      line.shrink_to_fit();
    }
  };
  const auto ended = [&](Read read) {
    if (streaming) {
      longLines.end();
      return read == Read::line ? Read::streamed : read;
    }
    return read;
  };
  for (;;) {
    const std::string_view pending = pendingInput(stdin);
    if (!pending.empty()) {
      const std::size_t end = pending.find('\n');
      take(pending.substr(0, end));
      if (end != std::string_view::npos) {
        consumeInput(stdin, end + 1);
        return ended(Read::line);
      }
      consumeInput(stdin, pending.size());
      continue;
    }
    errno = 0;
    const int c = getc_unlocked(stdin);  // refills stdio's buffer
    if (c == EOF) {
      if (ferror_unlocked(stdin) != 0) {
        if (errno == EINTR) {
          clearerr_unlocked(stdin);  // a handled signal, not a failure of the input
          continue;
        }
        error = errno;
        return ended(Read::error);
      }
      unterminated_ = streaming || !line.empty();
      return ended(unterminated_ ? Read::line : Read::endOfInput);
    }
    if (c == '\n') {
      return ended(Read::line);
    }
    const char byte = static_cast<char>(c);
    take(std::string_view(&byte, 1));
  }
}

}  // namespace pelm_tools::internal
