/* The shell's system calls and as little else as they need, for the shell's benchmark to
 * measure the shell against: a write of the prompt for each line, reads of standard input into
 * a 64 KiB buffer, and one write of the report for each non-empty line, all of which name no
 * module and need no escaping. Lines longer than the buffer are not expected. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <string.h>
#include <unistd.h>

enum { kBuffer = 64 * 1024, kLongestReport = 4096 };

static int writeAll(int descriptor, const char* bytes, size_t size) {
  while (size != 0) {
    const ssize_t written = write(descriptor, bytes, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    bytes += written;
    size -= (size_t)written;
  }
  return 0;
}

int main(void) {
  static const char prefix[] = "shell: no module named '";
  const size_t prefixLength = sizeof prefix - 1;
  static char input[kBuffer];
  char report[kLongestReport];
  memcpy(report, prefix, prefixLength);
  size_t start = 0;
  size_t end = 0;
  for (;;) {
    if (writeAll(STDOUT_FILENO, "$: ", 3) != 0) {
      return 1;
    }
    const char* newline = memchr(input + start, '\n', end - start);
    while (newline == NULL) {
      memmove(input, input + start, end - start);
      end -= start;
      start = 0;
      const ssize_t got = read(STDIN_FILENO, input + end, kBuffer - end);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        break;
      }
      end += (size_t)got;
      newline = memchr(input, '\n', end);
    }
    const size_t length = (newline != NULL ? (size_t)(newline - input) : end) - start;
    if (length != 0 && length + prefixLength + 2 <= kLongestReport) {
      memcpy(report + prefixLength, input + start, length);
      memcpy(report + prefixLength + length, "'\n", 2);
      if (writeAll(STDERR_FILENO, report, prefixLength + length + 2) != 0) {
        return 1;
      }
    }
    if (newline == NULL) {
      if (length == 0) {
        return 0;
      }
      start = end; /* the last line, unterminated: prompted for once more, as the shell does */
    } else {
      start += length + 1;
    }
  }
}
