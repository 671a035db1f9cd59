// <pelm_tools/module_table.h> alone, first, and used as its header shows.
#include "pelm_tools/module_table.h"

namespace {
void echo(std::string) {}
}  // namespace

bool moduleTableAlone() {
  addModule({"echo", &echo});
  return getModule("echo").name == "echo" && getModule("Echo").handler == nullptr;
}
