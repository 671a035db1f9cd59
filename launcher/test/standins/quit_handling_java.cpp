// A stand-in for `java` that treats the quit signal as a JVM does: it installs its own SIGQUIT
// handler whatever disposition it inherited, answers each quit with the line "quit handled",
// and carries on. It writes "started", reads one line from standard input and exits with the
// status that the line names. For the launcher's end-to-end tests only; not installed.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

void onQuit(int) {
  constexpr char kLine[] = "quit handled\n";
  (void)!::write(STDOUT_FILENO, kLine, sizeof kLine - 1);
}

}  // namespace

int main() {
  struct sigaction quit = {};
  quit.sa_handler = &onQuit;
  quit.sa_flags = SA_RESTART;  // the read below goes on after each quit
  sigemptyset(&quit.sa_mask);
  if (sigaction(SIGQUIT, &quit, nullptr) != 0) {
    std::perror("quit_handling_java: sigaction");
    return 2;
  }

  std::fputs("started\n", stdout);
  std::fflush(stdout);
  char line[64] = {};
  if (std::fgets(line, sizeof line, stdin) == nullptr) {
    return 1;
  }
  return std::atoi(line);
}
