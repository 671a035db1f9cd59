/* measure_run PROGRAM [ARGUMENT...]: runs PROGRAM with its arguments, this process's standard
 * input, its standard output and standard error on /dev/null, and writes "<wall nanoseconds> <peak
 * resident KiB> <wait status>\n" to standard output. For the shell's benchmark: a program's peak
 * resident memory (ru_maxrss) counts that of the process it was started from, so the benchmark,
 * which holds its inputs in memory, starts programs through this small one. */
#define _POSIX_C_SOURCE 200809L
#define _DEFAULT_SOURCE

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: measure_run PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid;
  const int spawned = posix_spawn(&pid, argv[1], &actions, NULL, argv + 1, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    fprintf(stderr, "measure_run: cannot run %s\n", argv[1]);
    return 1;
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    perror("measure_run: wait4");
    return 1;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const long long nanoseconds =
      (long long)(end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
  printf("%lld %ld %d\n", nanoseconds, usage.ru_maxrss, status);
  return ferror(stdout) ? 1 : 0;
}
