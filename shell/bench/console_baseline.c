/* What a console does for lines that each name one of its commands with an argument, as little
 * as it needs, for the shell's benchmark to measure the console against: a write of the prompt
 * "notes> " for each line, reads of standard input into a 64 KiB buffer, the first word split
 * off after any blanks, found among 20 names "command-0" to "command-19" by length and bytes,
 * and that command called through a pointer with the rest of the line after its blanks. Lines
 * longer than the buffer are not expected, nor blanks at the lines' ends. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "baseline_lines.h"

enum { kCommands = 20 };

struct command {
  char name[16];
  size_t length;
  void (*run)(const char*, size_t);
};

static void nothing(const char* argument, size_t length) {
  __asm__ volatile("" : : "r"(argument), "r"(length) : "memory");
}

static int blank(char c) { return c == ' ' || c == '\t'; }

int main(void) {
  static struct command commands[kCommands];
  for (int i = 0; i < kCommands; ++i) {
    commands[i].length =
        (size_t)snprintf(commands[i].name, sizeof commands[i].name, "command-%d", i);
    commands[i].run = &nothing;
  }
  static struct lines in;
  for (;;) {
    if (writeAll(STDOUT_FILENO, "notes> ", 7) != 0) {
      return 1;
    }
    size_t length = 0;
    const char* line = nextLine(&in, &length);
    if (line == NULL) {
      return 0;
    }
    size_t word = 0;
    while (word < length && blank(line[word])) {
      ++word;
    }
    size_t wordEnd = word;
    while (wordEnd < length && !blank(line[wordEnd])) {
      ++wordEnd;
    }
    size_t argument = wordEnd;
    while (argument < length && blank(line[argument])) {
      ++argument;
    }
    for (int i = 0; i < kCommands; ++i) {
      if (commands[i].length == wordEnd - word &&
          memcmp(commands[i].name, line + word, wordEnd - word) == 0) {
        commands[i].run(line + argument, length - argument);
        break;
      }
    }
  }
}
