/* The shell's system calls and nothing more, for the shell's benchmark to measure the shell
 * against: one write of the prompt per line, buffered reads of standard input, and one write of
 * the report per non-empty line, all of which name no module. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

int main(void) {
  static const char prefix[] = "shell: no module named '";
  const size_t prefixLength = sizeof prefix - 1;
  char* line = NULL;
  size_t lineCapacity = 0;
  char* report = NULL;
  size_t reportCapacity = 0;
  for (;;) {
    fputs("$: ", stdout);
    if (fflush(stdout) != 0) {
      return 1;
    }
    ssize_t length = getline(&line, &lineCapacity, stdin);
    if (length < 0) {
      break;
    }
    if (line[length - 1] == '\n') {
      --length;
    }
    if (length == 0) {
      continue;
    }
    const size_t reportLength = prefixLength + (size_t)length + 2;
    if (reportLength > reportCapacity) {
      free(report);
      report = malloc(reportLength);
      if (report == NULL) {
        return 1;
      }
      reportCapacity = reportLength;
    }
    memcpy(report, prefix, prefixLength);
    memcpy(report + prefixLength, line, (size_t)length);
    memcpy(report + prefixLength + (size_t)length, "'\n", 2);
    fwrite(report, 1, reportLength, stderr);
  }
  free(line);
  free(report);
  return ferror(stdin) ? 1 : 0;
}
