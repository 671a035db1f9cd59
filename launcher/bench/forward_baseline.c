/* The floor that the launcher's stop latency is measured against: the least that a process
 * between a supervisor and a JVM does to pass a stop on. It starts `java server` as its own
 * child (no interpreter between them, nothing read from /proc), passes SIGTERM on to that pid
 * from its handler, and exits with the child's status. */
#include <errno.h>
#include <signal.h>
#include <stddef.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static volatile pid_t server;

static void passOn(int signal) {
  if (server > 0) {
    kill(server, signal);
  }
}

int main(void) {
  struct sigaction handling;
  handling.sa_handler = passOn;
  handling.sa_flags = SA_RESTART;
  sigemptyset(&handling.sa_mask);
  if (sigaction(SIGTERM, &handling, NULL) != 0) {
    return 125;
  }
  const pid_t child = fork();
  if (child < 0) {
    return 125;
  }
  if (child == 0) {
    execlp("java", "java", "server", (char*)NULL);
    _exit(127);
  }
  server = child;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return 125;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
