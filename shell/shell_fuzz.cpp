// Fuzzes the module table and the loop. Input layout: the first byte is how many of the
// following "\n"-separated lines are registered as module names (up to 255, so the table can
// overflow); the remaining lines are looked up, then fed to the loop. Registered modules either
// count their calls or, from inside the loop, add a module named "grown".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "null_buffer.h"
#include "shell.h"

namespace {

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

int calls = 0;
void count(std::string argument) {
  check(argument == "sdf");
  ++calls;
}
void grow(std::string argument) {
  check(argument == "sdf");
  ++calls;
  addModule({"grown", &count});
}

// The table as a plain list: what addModule and getModule must agree with.
struct Reference {
  std::vector<module> added;

  bool add(const module& m) {
    if (added.size() == static_cast<std::size_t>(moduleCapacity)) {
      return false;
    }
    added.push_back(m);
    return true;
  }
  const module* find(const std::string& name) const {
    for (const module& m : added) {
      if (m.name == name) {
        return &m;
      }
    }
    return nullptr;
  }
};

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  lines.emplace_back(text);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::vector<std::string> lines =
      splitLines(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const std::size_t registered = std::min<std::size_t>(data[0], lines.size());

  clearModules();
  Reference reference;
  for (std::size_t i = 0; i < registered; ++i) {
    const module m{lines[i], i % 2 == 0 ? &count : &grow};
    check(addModule(m) == reference.add(m));
    check(top == static_cast<std::int32_t>(reference.added.size()) - 1);
  }

  std::string input;
  int expectedCalls = 0;
  for (std::size_t i = registered; i < lines.size(); ++i) {
    const module found = getModule(lines[i]);
    const module* expected = reference.find(lines[i]);
    check(found.name == (expected != nullptr ? lines[i] : "NULL"));
    check(found.handler == (expected != nullptr ? expected->handler : nullptr));
    input += lines[i];
    input += '\n';
  }
  for (std::size_t i = registered; i < lines.size(); ++i) {
    const module* expected = reference.find(lines[i]);
    if (expected != nullptr) {
      ++expectedCalls;
      if (expected->handler == &grow) {
        reference.add({"grown", &count});
      }
    }
  }

  testsupport::NullBuffer discard;
  std::ostream out(&discard);
  std::istringstream in(input);
  calls = 0;
  check(beginShell(in, out, out) == ShellEnd::endOfInput);
  check(calls == expectedCalls);
  check(top == static_cast<std::int32_t>(reference.added.size()) - 1);
  check(top <= moduleCapacity - 1);
  return 0;
}
