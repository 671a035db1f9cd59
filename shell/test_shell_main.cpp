// The shell with a few modules registered, for the end-to-end tests; not installed.
//   echo   writes its argument and "\n" to standard output
//   quit   ends the loop
#include <iostream>
#include <string>

#include "shell.h"

namespace {

void echo(std::string argument) { std::cout << argument << '\n'; }
void quit(std::string) { running = false; }

}  // namespace

int main() {
  addModule({"echo", &echo});
  addModule({"quit", &quit});
  return beginShell();
}
