#include "pelm_tools/module_table.h"

#include <algorithm>
#include <iterator>
#include <utility>

// Under C++20 a line that begins with the word `module` is a module declaration: the type is
// named `struct module` where it would stand first.
namespace pelm_tools {

struct module modules[moduleCapacity];
std::int32_t top = -1;

bool addModule(struct module m) {
  if (top < -1 || top >= moduleCapacity - 1) {
    return false;
  }
  ++top;
  modules[top] = std::move(m);
  return true;
}

struct module getModule(std::string name) {
  const struct module* found = findModule(name);
  return found != nullptr ? *found : pelm_tools::module{"NULL", nullptr};
}

const struct module* findModule(std::string_view name) {
  // Bounded by the table as well as by `top`, which handlers are free to change.
  const std::int32_t last = std::min(top, moduleCapacity - 1);
  for (std::int32_t i = 0; i <= last; ++i) {
    if (modules[i].name == name) {
      return &modules[i];
    }
  }
  return nullptr;
}

void clearModules() {
  std::fill(std::begin(modules), std::end(modules), pelm_tools::module{});
  top = -1;
}

}  // namespace pelm_tools
