/* The shell's system calls and as little else as they need, for the shell's benchmark to
 * measure the shell against: a write of the prompt for each line, reads of standard input into
 * a 64 KiB buffer, and one write of the report for each non-empty line, all of which name no
 * module and need no escaping. Lines longer than the buffer are not expected. */
#define _POSIX_C_SOURCE 200809L

#include <string.h>
#include <unistd.h>

#include "baseline_lines.h"

enum { kLongestReport = 4096 };

int main(void) {
  static const char prefix[] = "shell: no module named '";
  const size_t prefixLength = sizeof prefix - 1;
  static struct lines in;
  char report[kLongestReport];
  memcpy(report, prefix, prefixLength);
  for (;;) {
    if (writeAll(STDOUT_FILENO, "$: ", 3) != 0) {
      return 1;
    }
    size_t length = 0;
    const char* line = nextLine(&in, &length);
    if (line == NULL) {
      return 0;
    }
    if (length != 0 && length + prefixLength + 2 <= kLongestReport) {
      memcpy(report + prefixLength, line, length);
      memcpy(report + prefixLength + length, "'\n", 2);
      if (writeAll(STDERR_FILENO, report, prefixLength + length + 2) != 0) {
        return 1;
      }
    }
  }
}
