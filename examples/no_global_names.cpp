// A program that keeps the plain names for its own globals: with PELM_TOOLS_NO_GLOBAL_NAMES the
// headers declare only the pelm_tools:: names.
#if !defined(PELM_TOOLS_NO_GLOBAL_NAMES)
#define PELM_TOOLS_NO_GLOBAL_NAMES
#endif
#include <iostream>
#include <string>

#include "pelm_tools/shell.h"
#include "pelm_tools/string_tokenizer.h"

struct module {
  const char* title;
};
int top = 0;  // how many commands ran
bool running = true;

namespace {

void count(std::string argument) {
  ++top;
  std::cout << "count " << top << ' ' << argument << '\n';
}
void quit(std::string) { pelm_tools::running = false; }

}  // namespace

int main() {
  const module own{"own names"};
  pelm_tools::StringTokenizer names("count quit", " ", nullptr);  // no trace
  pelm_tools::addModule({names.nextToken(), &count});
  pelm_tools::addModule({names.nextToken(), &quit});
  std::cout << own.title << ", table top " << pelm_tools::top << '\n';
  const int status = pelm_tools::beginShell();
  std::cout << "ran " << top << ", own running " << running << '\n';
  return status;
}
