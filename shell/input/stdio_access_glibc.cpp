// The shell's use of glibc's and libstdc++'s private details: all of it but the few accessors
// that stdio_access.h defines inline.
#include <poll.h>
#include <unistd.h>

#include <ext/stdio_sync_filebuf.h>

#include "input/stdio_access.h"

#if !defined(__GLIBC__) || !defined(__GLIBCXX__) || defined(PELM_TOOLS_PORTABLE_STDIO)
#error "stdio_access_glibc.cpp is for glibc with libstdc++; build with PELM_TOOLS_PORTABLE_STDIO"
#endif

namespace pelm_tools::internal {

ReadyByte takeReadyByte(std::FILE* file) {
  const std::string_view pending = pendingInput(file);
  if (!pending.empty()) {
    consumeInput(file, 1);
    return {ReadyByte::Kind::byte, static_cast<unsigned char>(pending.front())};
  }
  // Nothing held: one byte from the descriptor once it has input ready, and no more, so that
  // what was typed after it stays in the terminal, for the program after the shell too. The
  // file's end and error flags are set as stdio's own read would set them.
  pollfd ready = {fileno(file), POLLIN, 0};
  if (::poll(&ready, 1, 0) <= 0) {  // or interrupted: the caller waits, and sees why
    return {ReadyByte::Kind::notYet};
  }
  unsigned char byte = 0;
  const ssize_t count = ::read(fileno(file), &byte, 1);
  if (count == 1) {
    return {ReadyByte::Kind::byte, byte};
  }
  file->_flags |= count == 0 ? _IO_EOF_SEEN : _IO_ERR_SEEN;
  return {ReadyByte::Kind::endOrError};
}

void widenStdinBuffer() {
  // The flags that setvbuf's _IOLBF and _IONBF set, from glibc's libio.h, which is not installed.
  constexpr int kLineBuffered = 0x0200;
  constexpr int kUnbuffered = 0x0002;
  static char buffer[64 * 1024];
  const bool untouched = stdin->_IO_buf_base == nullptr && stdin->_IO_save_base == nullptr &&
                         stdin->_mode == 0 && (stdin->_flags & (kLineBuffered | kUnbuffered)) == 0;
  if (untouched && noOtherThread()) {
    std::setvbuf(stdin, buffer, _IOFBF, sizeof buffer);
  }
}

bool writesStraightTo(std::streambuf* buffer, std::FILE* file) {
  auto* stdio = dynamic_cast<__gnu_cxx::stdio_sync_filebuf<char>*>(buffer);
  return stdio != nullptr && stdio->file() == file;
}

}  // namespace pelm_tools::internal
