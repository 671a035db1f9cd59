#ifndef SHELL_STDIO_ACCESS_GLIBC_H_
#define SHELL_STDIO_ACCESS_GLIBC_H_

// The accessors of stdio_access.h that read glibc's FILE fields inline, included by it alone
// unless PELM_TOOLS_PORTABLE_STDIO is defined. Internal to the shell library; not installed.

#include <stdio_ext.h>
#include <sys/single_threaded.h>

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace pelm_tools::internal {

// On glibc these are a few fields and flags each, read inline: the shell's loop asks for them for
// every line that it carries out where it lies.
inline std::string_view pendingInput(std::FILE* file) {
  return {file->_IO_read_ptr, static_cast<std::size_t>(file->_IO_read_end - file->_IO_read_ptr)};
}
inline void consumeInput(std::FILE* file, std::size_t count) { file->_IO_read_ptr += count; }
inline bool noOtherThread() { return __libc_single_threaded != 0; }

inline bool holdsOutput(std::FILE* file) {
  // __fpending's own test for a byte-oriented stream, without the call; a wide-oriented one
  // (a handler's wprintf) is asked through it.
  if (file->_mode > 0) {
    return __fpending(file) != 0;
  }
  return file->_IO_write_ptr > file->_IO_write_base;
}

inline bool holdsOutputOrFailed(std::FILE* file) {
  if (noOtherThread()) {
    // No other thread can change the flags meanwhile: read without the lock that ferror takes.
    return (file->_flags & _IO_ERR_SEEN) != 0 || holdsOutput(file);
  }
  return holdsOutput(file) || std::ferror(file) != 0;
}

}  // namespace pelm_tools::internal

#endif  // SHELL_STDIO_ACCESS_GLIBC_H_
