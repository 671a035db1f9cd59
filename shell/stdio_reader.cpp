#include "stdio_reader.h"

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
#else
// Lines are then read a byte at a time through getc_unlocked.
std::string_view pendingInput(std::FILE*) { return {}; }
void consumeInput(std::FILE*, std::size_t) {}
#endif

Read StdioReader::read(std::string& line, int& error) {
  line.clear();
  if (unterminated_) {
    return Read::endOfInput;  // the end of input that ended the last line
  }
  const FileLock lock(stdin);
  if (terminal_) {
    clearerr_unlocked(stdin);  // a handler's Ctrl-D ended only the handler's read
  }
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
      if (ferror_unlocked(stdin) != 0) {
        if (errno == EINTR) {
          clearerr_unlocked(stdin);  // a handled signal, not a failure of the input
          continue;
        }
        error = errno;
        return Read::error;
      }
      unterminated_ = !line.empty();
      return line.empty() ? Read::endOfInput : Read::line;
    }
    if (c == '\n') {
      return Read::line;
    }
    line.push_back(static_cast<char>(c));
  }
}

}  // namespace pelm_tools::internal
