/* What the shell does for lines that each name a module, as little as it needs, for the
 * shell's benchmark to measure the shell against: a write of the prompt for each line, reads of
 * standard input into a 64 KiB buffer, the line found among 200 names "command-0" to
 * "command-199" by length and bytes, and that module's handler called through a pointer with
 * "sdf". Lines longer than the buffer are not expected. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "baseline_lines.h"

enum { kModules = 200 };

struct module {
  char name[16];
  size_t length;
  void (*handler)(const char*);
};

static void nothing(const char* argument) { __asm__ volatile("" : : "r"(argument) : "memory"); }

int main(void) {
  static struct module modules[kModules];
  for (int i = 0; i < kModules; ++i) {
    modules[i].length = (size_t)snprintf(modules[i].name, sizeof modules[i].name, "command-%d", i);
    modules[i].handler = &nothing;
  }
  static struct lines in;
  for (;;) {
    if (writeAll(STDOUT_FILENO, "$: ", 3) != 0) {
      return 1;
    }
    size_t length = 0;
    const char* line = nextLine(&in, &length);
    if (line == NULL) {
      return 0;
    }
    for (int i = 0; i < kModules; ++i) {
      if (modules[i].length == length && memcmp(modules[i].name, line, length) == 0) {
        modules[i].handler("sdf");
        break;
      }
    }
  }
}
