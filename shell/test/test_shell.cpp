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
//   alarm   starts a 300 ms timer whose SIGALRM handler is installed without SA_RESTART, so that
//           it interrupts the shell's next read (or write), and writes "alarm set\n"
//   fds     runs `ls /proc/self/fd`, whose listing shows the descriptors that programs which
//           handlers start inherit (ls adds its own for the folder)
//   trapterm installs a SIGTERM handler that writes "caught TERM\n" and lets the shell go on
//   mbmax   writes "MB_CUR_MAX <n>\n", the locale's longest character, as handlers see it
//   untied  unties std::cerr from std::cout, writes "partial result" through std::cout and runs
//           out of memory
//   note    gives stderr a full buffer of its own and writes "handler note\n" into it
//   printed writes "printed " through printf and carries out the line "nope" itself
//   failcerr sets std::cerr's failbit
//   capture gives std::cerr a string buffer; show writes "captured: <what it holds>" through
//           std::cout and gives std::cerr its own buffer back
//   slowcin reads std::cin to its end, writes "read to the end\n", flushes, and sleeps 1 s
//   dup     twice, two modules of one name, and "nl\nx", a name that holds a newline
//   rest    runs `cat`, which reads the rest of standard input from its descriptor
// With TEST_SHELL_EMPTY_NAME set, a module whose name is empty writes "the empty name ran\n".
// With TEST_SHELL_STACK_BYTES set, the loop runs on a thread with a stack of that size.
// With TEST_SHELL_STDIN_BUFFER set, standard input gets that buffering before the loop starts:
// "none" (unbuffered) or a number of bytes, a buffer of the program's own.
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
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
  if (sigaction(SIGALRM, &action, nullptr) != 0) {
    std::perror("test_shell: sigaction");
    std::exit(2);
  }
  itimerval timer = {};
  timer.it_value.tv_usec = 300'000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  std::cout << "alarm set\n";
}

void listDescriptors(std::string) {
  std::cout.flush();
  std::fflush(stdout);
  if (std::system("ls /proc/self/fd | tr '\\n' ' '; echo") != 0) {
    std::cout << "ls failed\n";
  }
}

void onTerm(int) {
  static const char message[] = "caught TERM\n";
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, message, sizeof message - 1);
}
void trapTerm(std::string) {
  struct sigaction action = {};
  action.sa_handler = &onTerm;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGTERM, &action, nullptr) != 0) {
    std::perror("test_shell: sigaction");
    std::exit(2);
  }
  std::cout << "trapped\n";
}

void longestCharacter(std::string) { std::cout << "MB_CUR_MAX " << MB_CUR_MAX << '\n'; }

void untiedExhaust(std::string) {
  std::cerr.tie(nullptr);
  std::cout << "partial result";
  throw std::bad_alloc();
}

void bufferedNote(std::string) {
  static char buffer[BUFSIZ];
  std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
  std::fputs("handler note\n", stderr);
}

void printedThenExecute(std::string) {
  std::printf("printed ");
  execute("nope");
}

void failCerr(std::string) { std::cerr.setstate(std::ios::failbit); }

std::ostringstream captured;
std::streambuf* cerrsOwnBuffer = nullptr;
void capture(std::string) { cerrsOwnBuffer = std::cerr.rdbuf(captured.rdbuf()); }
void show(std::string) {
  std::cout << "captured: " << captured.str();
  if (cerrsOwnBuffer != nullptr) {
    std::cerr.rdbuf(cerrsOwnBuffer);
  }
}

void readCinToTheEnd(std::string) {
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  std::cout << "read to the end" << std::endl;
  ::sleep(1);
}

void duplicate(std::string) { std::cout << "dup ran\n"; }
void newlineName(std::string) { std::cout << "newline name ran\n"; }
void escapeName(std::string) { std::cout << "escape name ran\n"; }
// Ties std::cerr to a buffered stream of its own on standard error, holding a line: the reports
// after it must flush that stream first.
void tieErrors(std::string) {
  static std::ofstream log("/dev/stderr");
  log << "logged by the handler\n";
  std::cerr.tie(&log);
}
void emptyName(std::string) { std::cout << "the empty name ran\n"; }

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

void catTheRest(std::string) {
  std::fflush(stdout);
  if (std::system("cat") != 0) {
    std::cout << "cat failed\n";
  }
}

// The buffering that TEST_SHELL_STDIN_BUFFER asks for, set before the loop starts.
void bufferStandardInput(const char* buffering) {
  static char buffer[4096];
  if (std::strcmp(buffering, "none") == 0) {
    std::setvbuf(stdin, nullptr, _IONBF, 0);
  } else {
    std::setvbuf(stdin, buffer, _IOFBF,
                 std::min<std::size_t>(std::strtoul(buffering, nullptr, 10), sizeof buffer));
  }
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
  addModule({"fds", &listDescriptors});
  addModule({"trapterm", &trapTerm});
  addModule({"mbmax", &longestCharacter});
  addModule({"untied", &untiedExhaust});
  addModule({"note", &bufferedNote});
  addModule({"printed", &printedThenExecute});
  addModule({"failcerr", &failCerr});
  addModule({"capture", &capture});
  addModule({"show", &show});
  addModule({"slowcin", &readCinToTheEnd});
  addModule({"dup", &duplicate});
  addModule({"dup", &duplicate});
  addModule({"nl\nx", &newlineName});
  addModule({"scr\x1b[2Ja", &escapeName});
  addModule({"scr\x1b[2Jb", &escapeName});
  addModule({"rest", &catTheRest});
  if (std::getenv("TEST_SHELL_TIE") != nullptr) {
    addModule({"tie", &tieErrors});
  }
  if (std::getenv("TEST_SHELL_EMPTY_NAME") != nullptr) {
    addModule({"", &emptyName});
  }
  // The long name comes last, so that completion is seen to reach the table's last module.
  const char* longNameBytes = std::getenv("TEST_SHELL_LONG_NAME_BYTES");
  addModule({std::string(longNameBytes != nullptr ? std::strtoul(longNameBytes, nullptr, 10)
                                                  : std::size_t{100} << 10,
                         'n'),
             &longNameFound});
  if (const char* buffering = std::getenv("TEST_SHELL_STDIN_BUFFER")) {
    bufferStandardInput(buffering);
  }
  if (const char* stack = std::getenv("TEST_SHELL_STACK_BYTES")) {
    return beginShellOnAStackOf(std::strtoul(stack, nullptr, 10));
  }
  return beginShell();
}
