// The shell with a few modules registered, for the end-to-end tests; not installed.
//   echo    writes its argument and "\n" through std::cout
//   quit    ends the loop
//   bye     writes "bye\n" through std::cout and ends the loop
//   cin     reads the next line through std::cin and writes "cin read '<line>'\n", then clears
//           std::cin's state, so that a later read waits for input again
//   fgets   reads the next line through fgets and writes "fgets read '<line>'" through printf
//   exhaust runs out of memory (throws std::bad_alloc)
//   echoed  writes "echoed\n" (so that "ec" is a prefix of two names)
//   stderr  writes "handler wrote\n" to standard error through stdio
//   partial writes "partial" through printf and "+cout" through std::cout, with no newline
//   a module whose name is TEST_SHELL_LONG_NAME_BYTES bytes of 'n' (100 KiB if unset) writes
//           "long name found\n"
// With TEST_SHELL_STACK_BYTES set, the loop runs on a thread with a stack of that size.
//   alarm   starts a 300 ms timer whose SIGALRM handler is installed without SA_RESTART, so that
//           it interrupts the shell's next read, and writes "alarm set\n"
#include <pthread.h>
#include <sys/time.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "pelm_tools/shell.h"

namespace {

void echo(std::string argument) { std::cout << argument << '\n'; }
void quit(std::string) { running = false; }
void bye(std::string) {
  std::cout << "bye\n";
  running = false;
}
void readThroughCin(std::string) {
  std::string line;
  std::getline(std::cin, line);
  std::cout << "cin read '" << line << "'\n";
  std::cin.clear();
}
void readThroughFgets(std::string) {
  char line[256] = {};
  if (std::fgets(line, sizeof line, stdin) == nullptr) {
    line[0] = '\0';
  }
  line[std::strcspn(line, "\n")] = '\0';
  std::printf("fgets read '%s'\n", line);
}

void exhaust(std::string) { throw std::bad_alloc(); }

void echoed(std::string) { std::cout << "echoed\n"; }

void partial(std::string) {
  std::printf("partial");
  std::cout << "+cout";
}

void writeToStderr(std::string) { std::fputs("handler wrote\n", stderr); }

void longNameFound(std::string) { std::cout << "long name found\n"; }

void onAlarm(int) {}
void setAlarm(std::string) {
  struct sigaction action = {};
  action.sa_handler = &onAlarm;  // and no SA_RESTART
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  itimerval timer = {};
  timer.it_value.tv_usec = 300'000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  std::cout << "alarm set\n";
}

void* runShell(void* status) {
  *static_cast<int*>(status) = beginShell();
  return nullptr;
}

// Runs the loop on a thread whose stack is `bytes` long.
int beginShellOnAStackOf(std::size_t bytes) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_t thread;
  int status = 1;
  if (pthread_attr_setstacksize(&attributes, bytes) != 0 ||
      pthread_create(&thread, &attributes, &runShell, &status) != 0) {
    std::fputs("test_shell: cannot start the thread\n", stderr);
    return 2;
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return status;
}

}  // namespace

int main() {
  addModule({"echo", &echo});
  addModule({"quit", &quit});
  addModule({"bye", &bye});
  addModule({"cin", &readThroughCin});
  addModule({"fgets", &readThroughFgets});
  addModule({"exhaust", &exhaust});
  addModule({"echoed", &echoed});
  addModule({"alarm", &setAlarm});
  addModule({"partial", &partial});
  addModule({"stderr", &writeToStderr});
  const char* longNameBytes = std::getenv("TEST_SHELL_LONG_NAME_BYTES");
  addModule({std::string(longNameBytes != nullptr ? std::strtoul(longNameBytes, nullptr, 10)
                                                  : std::size_t{100} << 10,
                         'n'),
             &longNameFound});
  if (const char* stack = std::getenv("TEST_SHELL_STACK_BYTES")) {
    return beginShellOnAStackOf(std::strtoul(stack, nullptr, 10));
  }
  return beginShell();
}
