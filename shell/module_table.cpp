#include "pelm_tools/module_table.h"

#include <algorithm>
#include <iterator>
#include <utility>

module modules[moduleCapacity];
std::int32_t top = -1;

bool addModule(module m) {
  if (top < -1 || top >= moduleCapacity - 1) {
    return false;
  }
  ++top;
  modules[top] = std::move(m);
  return true;
}

module getModule(std::string name) {
  const module* found = findModule(name);
  return found != nullptr ? *found : module{"NULL", nullptr};
}

const module* findModule(std::string_view name) {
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
  std::fill(std::begin(modules), std::end(modules), module{});
  top = -1;
}
