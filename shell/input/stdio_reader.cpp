#include "input/stdio_reader.h"

#include <cerrno>
#include <cstdio>

#include "input/stdio_access.h"

namespace pelm_tools::internal {

namespace {

// Holds stdio's lock on a file for one call's reading.
class FileLock {
 public:
  explicit FileLock(std::FILE* file) : file_(file) { ::flockfile(file_); }
  ~FileLock() { ::funlockfile(file_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::FILE* file_;
};

// The next byte through stdio, refilling its buffer; a read that a handled signal interrupts is
// retried. EOF at the end of input or on an error, which `error` then names.
int nextByte(int& error) {
  for (;;) {
    errno = 0;
    const int c = getc_unlocked(stdin);
    if (c != EOF || ferror_unlocked(stdin) == 0) {
      return c;
    }
    if (errno != EINTR) {
      error = errno;
      return EOF;
    }
    clearerr_unlocked(stdin);  // a handled signal, not a failure of the input
  }
}

// How much of a long line one piece holds when it is taken a byte at a time.
constexpr std::size_t kPieceSize = 4096;

}  // namespace

LineRead StdioReader::read(std::string& line, std::size_t limit) {
  line.clear();
  if (unterminated_) {
    return LineRead::endOfInput;  // the end of input that ended the last line
  }
  const FileLock lock(stdin);
  if (terminal_) {
    clearerr_unlocked(stdin);  // a handler's Ctrl-D ended only the handler's read
  }
  return collect(line, limit);
}

LineRead StdioReader::collectMore(std::string& line, std::size_t limit) {
  const FileLock lock(stdin);
  return collect(line, limit);
}

LineRead StdioReader::collect(std::string& line, std::size_t limit) {
  for (;;) {
    if (line.size() > limit) {
      return LineRead::longLine;
    }
    const std::string_view pending = pendingInput(stdin);
    if (!pending.empty()) {
      // Up to one byte past the limit, so that a line that outgrows it is seen to; the limit may
      // be as large as a size can be.
      const std::size_t room = limit - line.size();
      const std::string_view wanted = pending.substr(0, room < pending.size() ? room + 1 : room);
      const std::size_t end = wanted.find('\n');
      line.append(wanted.substr(0, end));
      consumeInput(stdin, end != std::string_view::npos ? end + 1 : wanted.size());
      if (end != std::string_view::npos) {
        return LineRead::line;
      }
      continue;
    }
    const int c = nextByte(error_);
    if (c == EOF) {
      if (ferror_unlocked(stdin) != 0) {
        return LineRead::error;
      }
      unterminated_ = !line.empty();
      return unterminated_ ? LineRead::line : LineRead::endOfInput;
    }
    if (c == '\n') {
      return LineRead::line;
    }
    line.push_back(static_cast<char>(c));
  }
}

LineRead StdioReader::nextPiece(std::string_view& piece) {
  const FileLock lock(stdin);
  piece = {};
  const std::string_view pending = pendingInput(stdin);
  if (!pending.empty()) {
    const std::size_t end = pending.find('\n');
    piece = pending.substr(0, end);
    consumeInput(stdin, end != std::string_view::npos ? end + 1 : pending.size());
    return end != std::string_view::npos ? LineRead::line : LineRead::longLine;
  }
  piece_.clear();
  for (;;) {
    const int c = nextByte(error_);
    if (c == EOF) {
      piece = piece_;
      if (ferror_unlocked(stdin) != 0) {
        return LineRead::error;
      }
      unterminated_ = true;
      return LineRead::line;
    }
    if (c == '\n') {
      piece = piece_;
      return LineRead::line;
    }
    piece_.push_back(static_cast<char>(c));
    // With stdio's buffer in sight, one byte at a time only until it is refilled.
    if (piece_.size() == kPieceSize || !pendingInput(stdin).empty()) {
      piece = piece_;
      return LineRead::longLine;
    }
  }
}

}  // namespace pelm_tools::internal
