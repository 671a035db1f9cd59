/* What the shell does for lines that each name a module, as little as it needs, for the
 * shell's benchmark to measure the shell against: a write of the prompt for each line, reads of
 * standard input into a 64 KiB buffer, the line found among 200 names "command-0" to
 * "command-199" by length and bytes, and that module's handler called through a pointer with
 * "sdf". Lines longer than the buffer are not expected. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { kBuffer = 64 * 1024, kModules = 200 };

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
  static char input[kBuffer];
  size_t start = 0;
  size_t end = 0;
  for (;;) {
    while (write(STDOUT_FILENO, "$: ", 3) < 0) {
      if (errno != EINTR) {
        return 1;
      }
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
        return 0;
      }
      end += (size_t)got;
      newline = memchr(input, '\n', end);
    }
    const size_t length = (size_t)(newline - input) - start;
    for (int i = 0; i < kModules; ++i) {
      if (modules[i].length == length && memcmp(modules[i].name, input + start, length) == 0) {
        modules[i].handler("sdf");
        break;
      }
    }
    start += length + 1;
  }
}
