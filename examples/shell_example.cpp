#include <iostream>
#include <string>

#include "pelm_tools/shell.h"

void hello(std::string argument) { std::cout << "hello, " << argument << '\n'; }
void quit(std::string) { running = false; }

int main() {
  addModule({"hello", &hello});  // false once the table's 200 slots are full
  addModule({"quit", &quit});
  return beginShell();
}
