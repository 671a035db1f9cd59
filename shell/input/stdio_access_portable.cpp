// The shell's needs of C stdio met through standard and public interfaces only (see
// stdio_access.h): nothing is read from inside a FILE or a stream buffer.
#include <fcntl.h>

#include <cerrno>

#include "input/stdio_access.h"

#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#define PELM_TOOLS_HAS_FPENDING 1
#endif

namespace pelm_tools::internal {

std::string_view pendingInput(std::FILE*) { return {}; }

void consumeInput(std::FILE*, std::size_t) {}

bool noOtherThread() { return false; }

void widenStdinBuffer() {}

ReadyByte takeReadyByte(std::FILE* file) {
  // Whether stdio holds a byte cannot be asked, so one is taken with the descriptor made
  // non-blocking for that one call: a byte that stdio holds comes without a read, and with
  // nothing held the read gives what the descriptor has, or EAGAIN.
  const int descriptor = fileno(file);
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0) {
    return {ReadyByte::Kind::endOrError};
  }
  const bool blocking = (flags & O_NONBLOCK) == 0;
  if (blocking && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) {
    return {ReadyByte::Kind::endOrError};
  }
  errno = 0;
  const int c = getc_unlocked(file);
  const int readError = errno;
  if (blocking) {
    ::fcntl(descriptor, F_SETFL, flags);
  }
  if (c == EOF && ferror_unlocked(file) != 0 && (readError == EAGAIN || readError == EWOULDBLOCK)) {
    clearerr_unlocked(file);
    return {ReadyByte::Kind::notYet};
  }
  errno = readError;
  if (c == EOF) {
    return {ReadyByte::Kind::endOrError};
  }
  return {ReadyByte::Kind::byte, static_cast<unsigned char>(c)};
}

bool holdsOutput([[maybe_unused]] std::FILE* file) {
#if defined(PELM_TOOLS_HAS_FPENDING)
  return __fpending(file) != 0;
#else
  return true;
#endif
}

bool holdsOutputOrFailed(std::FILE* file) { return holdsOutput(file) || std::ferror(file) != 0; }

bool writesStraightTo(std::streambuf*, std::FILE*) { return false; }

}  // namespace pelm_tools::internal
