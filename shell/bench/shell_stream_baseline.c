/* The shell's system calls for lines that can name no module, holding nothing of them, for the
 * shell's benchmark to measure the shell's streamed reports against: one write of the prompt
 * per line, stdio's buffered reads of standard input, and the report of each non-empty line
 * escaped straight into a 64 KiB buffer, which is written out whenever it is full and at the
 * line's end. The escaping is the plain byte rule (printable ASCII stands for itself, other
 * bytes become \xHH), which is what the shell does too for the benchmark's ASCII input. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <string.h>

static char report[64 * 1024];
static size_t used;

static void flushReport(void) {
  fwrite(report, 1, used, stderr);
  used = 0;
}

static void append(const char* text, size_t length) {
  while (length != 0) {
    if (used == sizeof report) {
      flushReport();
    }
    size_t n = sizeof report - used < length ? sizeof report - used : length;
    memcpy(report + used, text, n);
    used += n;
    text += n;
    length -= n;
  }
}

static void appendQuoted(const char* text, size_t length) {
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < length; ++i) {
    const unsigned char byte = (unsigned char)text[i];
    if (byte >= 0x20 && byte < 0x7f && byte != '\'' && byte != '\\') {
      if (used == sizeof report) {
        flushReport();
      }
      report[used++] = (char)byte;
    } else {
      const char escaped[4] = {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
      append(escaped, sizeof escaped);
    }
  }
}

int main(void) {
  static const char prefix[] = "shell: no module named '";
  static char input[4096];
  int inLine = 0;
  fputs("$: ", stdout);
  if (fflush(stdout) != 0) {
    return 1;
  }
  for (size_t length; (length = fread(input, 1, sizeof input, stdin)) != 0;) {
    const char* rest = input;
    while (length != 0) {
      const char* newline = memchr(rest, '\n', length);
      const size_t piece = newline != NULL ? (size_t)(newline - rest) : length;
      if (piece != 0 && !inLine) {
        append(prefix, sizeof prefix - 1);
        inLine = 1;
      }
      appendQuoted(rest, piece);
      if (newline == NULL) {
        break;
      }
      if (inLine) {
        append("'\n", 2);
        flushReport();
        inLine = 0;
      }
      fputs("$: ", stdout);
      if (fflush(stdout) != 0) {
        return 1;
      }
      rest = newline + 1;
      length -= piece + 1;
    }
  }
  if (inLine) {
    append("'\n", 2);
    flushReport();
  }
  return ferror(stdin) ? 1 : 0;
}
