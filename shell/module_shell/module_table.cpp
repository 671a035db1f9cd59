#include "pelm_tools/module_table.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "module_shell/module_table_internal.h"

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

namespace {

// The filled slots, bounded by the table as well as by `top`, which handlers are free to change.
std::int32_t lastFilled() { return std::min(top, moduleCapacity - 1); }

}  // namespace

const struct module* findModule(std::string_view name) {
  const std::int32_t last = lastFilled();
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

namespace internal {

std::size_t longestModuleName() {
  std::size_t longest = 0;
  const std::int32_t last = lastFilled();
  for (std::int32_t i = 0; i <= last; ++i) {
    longest = std::max(longest, modules[i].name.size());
  }
  return longest;
}

std::vector<std::string_view> moduleNamesStartingWith(std::string_view typed) {
  std::vector<std::string_view> names;
  const std::int32_t last = lastFilled();
  for (std::int32_t i = 0; i <= last; ++i) {
    const std::string_view name = modules[i].name;
    if (name.substr(0, typed.size()) == typed &&
        name.find_first_of(std::string_view("\n\0", 2)) == std::string_view::npos &&
        std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  }
  return names;
}

}  // namespace internal

}  // namespace pelm_tools
