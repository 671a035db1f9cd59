/* paste_run [--bracketed] BYTES PROGRAM: runs PROGRAM on a new pseudo-terminal (TERM=xterm),
 * waits for its prompt "$: ", pastes BYTES bytes of 'a' and Enter at once (with --bracketed, the
 * bytes between the start and end of a bracketed paste, as xterm sends a paste once the program
 * has turned that on; without, as a terminal without it sends them), waits for the report of
 * that line and the next prompt, types Ctrl-D, and writes "<wall nanoseconds> <peak resident
 * KiB> <wait status>\n" to standard output. For the shell's benchmark: the memory that the
 * editor takes for a pasted line. Every wait is bounded (60 s). */
#define _POSIX_C_SOURCE 200809L
#define _DEFAULT_SOURCE
#define _XOPEN_SOURCE 700

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* The last bytes that the terminal showed, enough to find the report and the prompt after it. */
static char tail[256];
static size_t tailSize;

static void keep(const char* bytes, size_t size) {
  if (size >= sizeof tail) {
    memcpy(tail, bytes + size - sizeof tail, sizeof tail);
    tailSize = sizeof tail;
    return;
  }
  if (tailSize + size > sizeof tail) {
    const size_t drop = tailSize + size - sizeof tail;
    memmove(tail, tail + drop, tailSize - drop);
    tailSize -= drop;
  }
  memcpy(tail + tailSize, bytes, size);
  tailSize += size;
}

static int tailEndsWith(const char* text) {
  const size_t size = strlen(text);
  return tailSize >= size && memcmp(tail + tailSize - size, text, size) == 0;
}

/* Reads what the terminal shows and writes `input` to it, until `done` holds of what it showed
 * or it closes; 0 when `done` held, -1 on a time-out or an error. */
static int exchange(int terminal, const char* input, size_t size, int (*done)(void)) {
  const double deadline = now() + 60;
  for (;;) {
    if (done != NULL && done()) {
      return 0;
    }
    if (now() > deadline) {
      return -1;
    }
    struct pollfd wait = {terminal, (short)(POLLIN | (size != 0 ? POLLOUT : 0)), 0};
    if (poll(&wait, 1, 100) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (wait.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[65536];
      const ssize_t got = read(terminal, buffer, sizeof buffer);
      if (got < 0 && errno == EAGAIN) {
        continue;
      }
      if (got <= 0) {
        return done == NULL ? 0 : -1; /* the terminal closed */
      }
      keep(buffer, (size_t)got);
    }
    if (size != 0 && (wait.revents & POLLOUT)) {
      const ssize_t put = write(terminal, input, size);
      if (put > 0) {
        input += put;
        size -= (size_t)put;
      }
    }
  }
}

static int prompted(void) { return tailEndsWith("$: "); }
/* The report's end, then the prompt, perhaps after the switch that turns bracketed paste on. */
static int reportedAndPrompted(void) {
  return tailEndsWith("'\r\n$: ") || tailEndsWith("'\r\n\x1b[?2004h$: ");
}

int main(int argc, char** argv) {
  const int bracketed = argc == 4 && strcmp(argv[1], "--bracketed") == 0;
  if (argc != 3 + bracketed) {
    fputs("usage: paste_run [--bracketed] BYTES PROGRAM\n", stderr);
    return 2;
  }
  argv += bracketed;
  static const char start[] = "\x1b[200~";
  static const char end[] = "\x1b[201~";
  const size_t bytes = (size_t)strtoull(argv[1], NULL, 10);
  const size_t before = bracketed ? sizeof start - 1 : 0;
  const size_t after = bracketed ? sizeof end - 1 : 0;
  const size_t size = before + bytes + after + 1;
  char* paste = malloc(size);
  if (paste == NULL) {
    return 1;
  }
  memcpy(paste, start, before);
  memset(paste + before, 'a', bytes);
  memcpy(paste + before + bytes, end, after);
  paste[size - 1] = '\r';
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
    perror("paste_run: a pseudo-terminal");
    return 1;
  }
  /* Without waiting on a write: a write that the terminal cannot take whole would wait while the
   * program's echo fills the other way. */
  fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
  const char* name = ptsname(terminal);
  const double began = now();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int side = open(name, O_RDWR);
    if (side < 0) {
      _exit(127);
    }
    dup2(side, 0);
    dup2(side, 1);
    dup2(side, 2);
    close(side);
    close(terminal);
    setenv("TERM", "xterm", 1);
    char* programArgv[] = {argv[2], NULL};
    execv(argv[2], programArgv);
    _exit(127);
  }
  int failed = pid < 0 || exchange(terminal, NULL, 0, prompted) != 0 ||
               exchange(terminal, paste, size, reportedAndPrompted) != 0 ||
               exchange(terminal, "\x04", 1, NULL) != 0;
  if (failed && pid > 0) {
    fprintf(stderr, "paste_run: no report and prompt in time; the terminal showed last:\n");
    for (size_t i = 0; i < tailSize; ++i) {
      fprintf(stderr, tail[i] >= 0x20 && tail[i] < 0x7f ? "%c" : "\\x%02x", tail[i] & 0xff);
    }
    fputc('\n', stderr);
    kill(pid, SIGKILL);
  }
  int status = 0;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
    return 1;
  }
  const long long nanoseconds = (long long)((now() - began) * 1e9);
  printf("%lld %ld %d\n", nanoseconds, usage.ru_maxrss, failed ? -1 : status);
  return ferror(stdout) ? 1 : 0;
}
