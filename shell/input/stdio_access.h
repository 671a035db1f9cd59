#ifndef SHELL_STDIO_ACCESS_H_
#define SHELL_STDIO_ACCESS_H_

// What the shell asks of C stdio and of the C++ standard streams beyond their standard
// interfaces. Two files implement it: stdio_access_glibc.cpp, the only one that leans on
// glibc's and libstdc++'s private details (a FILE's buffer fields, libstdc++'s
// stdio_sync_filebuf), with the few accessors that stdio_access_glibc.h defines inline unless
// PELM_TOOLS_PORTABLE_STDIO is defined, and stdio_access_portable.cpp, which uses standard and
// public interfaces only and serves every other C library, or any build with
// PELM_TOOLS_PORTABLE_STDIO=ON. Internal to the shell library; not installed.

#include <cstddef>
#include <cstdio>
#include <streambuf>
#include <string_view>

namespace pelm_tools::internal {

// The bytes that stdio has read into `file`'s buffer and not yet handed out, when they can be
// seen in place; empty otherwise (always on the portable path), and the reader then takes the
// input a byte at a time through getc_unlocked. Scanning the buffer in place keeps one position
// in the input for the shell and for everything else that reads it through stdio. The caller
// holds the file's lock.
std::string_view pendingInput(std::FILE* file);
// Hands out `count` bytes of what pendingInput showed.
void consumeInput(std::FILE* file, std::size_t count);

// Whether this thread is the process's only one, so that no other can touch a stream while this
// one looks into it without stdio's lock: glibc's __libc_single_threaded; false where that
// cannot be told.
bool noOtherThread();

// Gives standard input a buffer of 64 KiB for its reads while it has none and has not been
// read: stdio sizes it by the descriptor's st_blksize, 4 KiB for a pipe, and would take sixteen
// reads where one does. Nothing once the stream has been read, buffered, pushed back into or
// given a buffering of its own (a new buffer would lose what stdio holds, or undo the caller's
// choice), where another thread may use it, and on the portable path, where none of that can be
// told.
void widenStdinBuffer();

// What takeReadyByte found.
struct ReadyByte {
  enum class Kind {
    byte,        // `value` is the next byte
    notYet,      // none is there yet: it would have to be waited for
    endOrError,  // the end of the input, or an error (errno says which, and the file's error
                 // flag is set)
  };
  Kind kind = Kind::endOrError;
  unsigned char value = 0;
};

// The next byte of input for `file`, without waiting: a byte that stdio holds, or one that the
// descriptor has ready. On glibc a byte from the descriptor is read by itself, so that keys
// typed after the shell's last line stay in the terminal for the program after it; the
// portable path reads through stdio, whose buffer may take them along.
ReadyByte takeReadyByte(std::FILE* file);

// Whether `file` holds output that it has not written yet (__fpending, public in glibc and musl;
// always true where it is missing, so that callers then flush).
bool holdsOutput(std::FILE* file);
// The same, or its error flag is set: whether writing to its descriptor directly could put
// bytes before what it holds, or hide its failure.
bool holdsOutputOrFailed(std::FILE* file);

// Whether `buffer` is the C++ library's buffer of a standard stream that writes straight into
// `file` (std::cout's and std::cerr's while they are synchronised with stdio), so that the
// shell may write to the file's descriptor in its place; false where that cannot be told.
bool writesStraightTo(std::streambuf* buffer, std::FILE* file);

}  // namespace pelm_tools::internal

#if !defined(PELM_TOOLS_PORTABLE_STDIO)
#include "input/stdio_access_glibc.h"
#endif

#endif  // SHELL_STDIO_ACCESS_H_
