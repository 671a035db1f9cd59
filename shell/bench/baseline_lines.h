/* What the C baselines of the shell's benchmark share: lines of standard input read into a
 * 64 KiB buffer a line at a time, and writes that go on after a handled signal. Lines longer
 * than the buffer are not expected. */
#ifndef SHELL_BENCH_BASELINE_LINES_H_
#define SHELL_BENCH_BASELINE_LINES_H_

#include <errno.h>
#include <string.h>
#include <unistd.h>

enum { kBaselineBuffer = 64 * 1024 };

struct lines {
  char input[kBaselineBuffer];
  size_t start; /* where the next line begins */
  size_t end;   /* how much of `input` holds what was read */
};

/* The next line, *length bytes without its "\n" (a last line that the end of input ends
 * included), or NULL at the end of input or after a failed read. */
static const char* nextLine(struct lines* in, size_t* length) {
  const char* newline = memchr(in->input + in->start, '\n', in->end - in->start);
  while (newline == NULL) {
    memmove(in->input, in->input + in->start, in->end - in->start);
    in->end -= in->start;
    in->start = 0;
    const ssize_t got = read(STDIN_FILENO, in->input + in->end, kBaselineBuffer - in->end);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      if (in->end == 0) {
        return NULL;
      }
      *length = in->end; /* the last line, unterminated */
      in->start = in->end;
      return in->input;
    }
    in->end += (size_t)got;
    newline = memchr(in->input, '\n', in->end);
  }
  const char* line = in->input + in->start;
  *length = (size_t)(newline - line);
  in->start += *length + 1;
  return line;
}

/* Writes all `size` bytes to `descriptor`: 0, or -1 when a write failed. */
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

#endif /* SHELL_BENCH_BASELINE_LINES_H_ */
