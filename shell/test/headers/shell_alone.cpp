// <pelm_tools/shell.h> alone, first, and used as its header shows.
#include "pelm_tools/shell.h"

namespace {
void echo(std::string) {}
}  // namespace

int shellAlone() {
  addModule({"echo", &echo});
  return beginShell();
}
