#include "proc_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelm_tools::internal {

namespace {

// Appends the decimal digits of `number` at `at`; returns the position after them.
char* appendNumber(char* at, unsigned long number) {
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count != 0) {
    *at++ = digits[--count];
  }
  return at;
}

// "/proc/PID/LEAF" into `path`, which holds 64 bytes; LEAF may name "task/PID/..." through
// `leafAfterTask`, which follows "/task/PID/" when it is not null.
void procPath(char* path, pid_t pid, const char* leaf, const char* leafAfterTask = nullptr) {
  char* at = path;
  for (const char* c = "/proc/"; *c != '\0'; ++c) {
    *at++ = *c;
  }
  at = appendNumber(at, static_cast<unsigned long>(pid));
  *at++ = '/';
  if (leafAfterTask != nullptr) {
    for (const char* c = "task/"; *c != '\0'; ++c) {
      *at++ = *c;
    }
    at = appendNumber(at, static_cast<unsigned long>(pid));
    *at++ = '/';
    leaf = leafAfterTask;
  }
  for (const char* c = leaf; *c != '\0' && at < path + 63; ++c) {
    *at++ = *c;
  }
  *at = '\0';
}

// Reads up to `size` bytes of the file at `path`; -1 when it cannot be opened.
ssize_t readStart(const char* path, char* buffer, std::size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  std::size_t length = 0;
  while (length < size) {
    const ssize_t n = ::read(fd, buffer + length, size - length);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    length += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return static_cast<ssize_t>(length);
}

// Parses a decimal number at `at`, moving `at` past it; false when no digit is there.
template <typename Number>
bool parseNumber(const char*& at, const char* end, Number& number) {
  const char* start = at;
  number = 0;
  while (at < end && *at >= '0' && *at <= '9') {
    number = number * 10 + static_cast<Number>(*at - '0');
    ++at;
  }
  return at != start;
}

}  // namespace

bool parseStat(const char* text, std::size_t length, ProcessStat& stat) {
  const char* end = text + length;
  const char* close = end;
  while (close > text && close[-1] != ')') {
    --close;
  }
  if (close == text) {
    return false;  // no command in parentheses
  }
  // After ") ": the state, then 18 numeric fields up to starttime, the 22nd field of the line.
  const char* at = close;
  if (end - at < 4 || at[0] != ' ' || at[2] != ' ') {
    return false;
  }
  stat.state = at[1];
  at += 3;
  long long field = 0;
  if (!parseNumber(at, end, stat.parent)) {
    return false;
  }
  for (int number = 5; number <= 21; ++number) {  // pgrp ... itrealvalue
    if (at == end || *at != ' ') {
      return false;
    }
    ++at;
    if (at < end && *at == '-') {
      ++at;  // tty_nr, priority and nice may be negative
    }
    if (!parseNumber(at, end, field)) {
      return false;
    }
  }
  if (at == end || *at != ' ') {
    return false;
  }
  ++at;
  return parseNumber(at, end, stat.started);
}

bool readStat(pid_t pid, ProcessStat& stat) {
  char path[64];
  procPath(path, pid, "stat");
  char text[512];  // a command of at most 64 bytes and 22 fields fit
  const ssize_t length = readStart(path, text, sizeof text);
  return length > 0 && parseStat(text, static_cast<std::size_t>(length), stat);
}

int forEachChild(pid_t pid, bool (*visit)(pid_t child, void* context), void* context) {
  char path[64];
  procPath(path, pid, "", "children");
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  // "PID PID ... " read a piece at a time; a number cut by the end of a piece is carried on.
  int count = 0;
  pid_t child = 0;
  bool inNumber = false;
  char text[1024];
  for (bool more = true; more;) {
    const ssize_t n = ::read(fd, text, sizeof text);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    for (ssize_t i = 0; i < n && more; ++i) {
      if (text[i] >= '0' && text[i] <= '9') {
        child = child * 10 + (text[i] - '0');
        inNumber = true;
      } else if (inNumber) {
        ++count;
        more = visit(child, context);
        child = 0;
        inNumber = false;
      }
    }
    if (n <= 0) {
      if (inNumber && more) {
        ++count;
        visit(child, context);
      }
      more = false;
    }
  }
  ::close(fd);
  return count;
}

bool procIsOurs() {
  char link[24];
  const ssize_t length = ::readlink("/proc/self", link, sizeof link - 1);
  if (length <= 0) {
    return false;
  }
  const char* at = link;
  pid_t named = 0;
  return parseNumber(at, link + length, named) && at == link + length && named == ::getpid();
}

Running whatRuns(pid_t pid, const char* command) {
  char path[64];
  procPath(path, pid, "cmdline");
  char line[256];
  const ssize_t length = readStart(path, line, sizeof line);
  if (length <= 0) {
    return Running::unknown;  // a zombie's command line is empty
  }
  const std::size_t commandSize = std::strlen(command) + 1;  // with its NUL
  const auto is = [&](const char* start, std::size_t startSize) {
    return static_cast<std::size_t>(length) == startSize + commandSize &&
           std::memcmp(line, start, startSize) == 0 &&
           std::memcmp(line + startSize, command, commandSize) == 0;
  };
  static constexpr char kPlain[] = "sh\0-c";           // "sh", "-c"
  static constexpr char kWithDashes[] = "sh\0-c\0--";  // "sh", "-c", "--"
  return is(kPlain, sizeof kPlain) || is(kWithDashes, sizeof kWithDashes) ? Running::interpreter
                                                                          : Running::other;
}

}  // namespace pelm_tools::internal
