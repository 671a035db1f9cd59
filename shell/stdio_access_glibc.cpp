// The shell's use of glibc's and libstdc++'s private details, all of it (see stdio_access.h).
#include <poll.h>
#include <stdio_ext.h>

#include <ext/stdio_sync_filebuf.h>

#include "stdio_access.h"

#if !defined(__GLIBC__) || !defined(__GLIBCXX__)
#error "stdio_access_glibc.cpp is for glibc with libstdc++; build with PELM_TOOLS_PORTABLE_STDIO"
#endif

namespace pelm_tools::internal {

std::string_view pendingInput(std::FILE* file) {
  return {file->_IO_read_ptr, static_cast<std::size_t>(file->_IO_read_end - file->_IO_read_ptr)};
}

void consumeInput(std::FILE* file, std::size_t count) { file->_IO_read_ptr += count; }

int takeReadyByte(std::FILE* file) {
  const std::string_view pending = pendingInput(file);
  if (!pending.empty()) {
    consumeInput(file, 1);
    return static_cast<unsigned char>(pending.front());
  }
  // Nothing held: stdio refills its buffer from the descriptor once that has input ready, so
  // that what the descriptor had beyond this byte stays where every reader of stdin finds it.
  pollfd ready = {fileno(file), POLLIN, 0};
  if (::poll(&ready, 1, 0) <= 0) {  // or interrupted: the caller waits, and sees why
    return kNoByteReady;
  }
  return getc_unlocked(file);
}

bool holdsOutput(std::FILE* file) { return __fpending(file) != 0; }

bool writesStraightTo(std::streambuf* buffer, std::FILE* file) {
  auto* stdio = dynamic_cast<__gnu_cxx::stdio_sync_filebuf<char>*>(buffer);
  return stdio != nullptr && stdio->file() == file;
}

}  // namespace pelm_tools::internal
