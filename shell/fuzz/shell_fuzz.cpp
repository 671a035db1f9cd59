// Fuzzes the module table and the loop against a model of the table written as plainly as
// possible, and the loop's prompts and reports against a reference model of what they say.
//
// Input layout: byte 0 is how many of the "\n"-separated lines that follow byte 1 are
// registered as module names (up to 255, so the table can overflow); the remaining lines are
// looked up, then fed to the loop, the last of them ended by "\n" only when byte 1 is odd.
// What a registered module's handler does depends on its name's first byte: count its calls,
// add a module named "grown", push `top` above or below the table, clear the table, refill it
// with the registered modules, or end the loop.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "pelm_tools/shell.h"
#include "reference_report.h"

namespace {

enum class Effect { count, grow, topAbove, topBelow, clear, refill, stop };
constexpr int kEffects = 7;

Effect effectOf(const std::string& name) {
  const int byte = name.empty() ? 0 : static_cast<unsigned char>(name.front());
  return static_cast<Effect>(byte % kEffects);
}

constexpr std::int32_t kTopAbove = moduleCapacity + 17;
constexpr std::int32_t kTopBelow = -3;

std::vector<module> registered;  // what the `refill` handlers put back
int calls = 0;

void handle(const std::string& argument, Effect effect);
void onCount(std::string argument) { handle(argument, Effect::count); }
void onGrow(std::string argument) { handle(argument, Effect::grow); }
void onTopAbove(std::string argument) { handle(argument, Effect::topAbove); }
void onTopBelow(std::string argument) { handle(argument, Effect::topBelow); }
void onClear(std::string argument) { handle(argument, Effect::clear); }
void onRefill(std::string argument) { handle(argument, Effect::refill); }
void onStop(std::string argument) { handle(argument, Effect::stop); }

ModuleHandler handlerFor(Effect effect) {
  constexpr ModuleHandler kHandlers[kEffects] = {&onCount, &onGrow,   &onTopAbove, &onTopBelow,
                                                 &onClear, &onRefill, &onStop};
  return kHandlers[static_cast<int>(effect)];
}

void handle(const std::string& argument, Effect effect) {
  FUZZ_CHECK(argument == "sdf");
  ++calls;
  switch (effect) {
    case Effect::count:
      break;
    case Effect::grow:
      addModule({"grown", &onCount});
      break;
    case Effect::topAbove:
      top = kTopAbove;
      break;
    case Effect::topBelow:
      top = kTopBelow;
      break;
    case Effect::clear:
      clearModules();
      break;
    case Effect::refill:
      clearModules();
      for (const module& m : registered) {
        addModule(m);
      }
      break;
    case Effect::stop:
      running = false;
      break;
  }
}

// The table as a list of the modules added, in order, and the value of `top`, which handlers
// may set to anything. Slots past the list hold default modules.
struct Model {
  std::vector<module> added;
  std::int32_t topValue = -1;

  bool add(const module& m) {
    const bool inRange = topValue >= -1 && topValue < moduleCapacity - 1;
    if (!inRange) {
      return false;
    }
    added.push_back(m);
    topValue = static_cast<std::int32_t>(added.size()) - 1;
    return true;
  }
  void clear() {
    added.clear();
    topValue = -1;
  }
  // What a lookup of `name` returns: the first slot, up to `top` and within the table, of
  // that name (past the list, a default slot, which only the empty name matches), else the
  // sentinel.
  struct module find(const std::string& name) const {
    const std::int32_t slots = std::min<std::int32_t>(topValue + 1, moduleCapacity);
    for (std::int32_t i = 0; i < slots; ++i) {
      const std::size_t index = static_cast<std::size_t>(i);
      const module slot = index < added.size() ? added[index] : module{};
      if (slot.name == name) {
        return slot;
      }
    }
    return module{"NULL", nullptr};
  }
  // What a call of `handler` does to the table; false when it ends the loop.
  bool apply(ModuleHandler handler) {
    if (handler == &onGrow) {
      add({"grown", &onCount});
    } else if (handler == &onTopAbove) {
      topValue = kTopAbove;
    } else if (handler == &onTopBelow) {
      topValue = kTopBelow;
    } else if (handler == &onClear) {
      clear();
    } else if (handler == &onRefill) {
      clear();
      for (const module& m : registered) {
        add(m);
      }
    }
    return handler != &onStop;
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

// The table's slots agree with the model.
void checkTable(const Model& model) {
  FUZZ_CHECK(top == model.topValue);
  for (std::size_t i = 0; i < static_cast<std::size_t>(moduleCapacity); ++i) {
    const bool filled = i < model.added.size();
    FUZZ_CHECK(modules[i].name == (filled ? model.added[i].name : std::string()));
    FUZZ_CHECK(modules[i].handler == (filled ? model.added[i].handler : nullptr));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const bool lastLineEnded = data[1] % 2 == 1;
  const std::vector<std::string> lines =
      splitLines(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
  const std::size_t registeredCount = std::min<std::size_t>(data[0], lines.size());

  clearModules();
  registered.clear();
  Model model;
  for (std::size_t i = 0; i < registeredCount; ++i) {
    const module m{lines[i], handlerFor(effectOf(lines[i]))};
    const bool added = addModule(m);
    FUZZ_CHECK(added == model.add(m));
    if (added) {
      registered.push_back(m);
    }
    FUZZ_CHECK(top == model.topValue);
  }

  std::string input;
  for (std::size_t i = registeredCount; i < lines.size(); ++i) {
    const module found = getModule(lines[i]);
    const module expected = model.find(lines[i]);
    FUZZ_CHECK(found.name == expected.name);
    FUZZ_CHECK(found.handler == expected.handler);
    input += lines[i];
    if (i + 1 < lines.size() || lastLineEnded) {
      input += '\n';
    }
  }

  // Runs the model over the lines the loop will read, in order: one prompt before each read,
  // one report for each non-empty line that names no module.
  int expectedCalls = 0;
  ShellEnd expectedEnd = ShellEnd::endOfInput;
  std::string expectedPrompts = "$: ";
  std::string expectedReports;
  for (std::size_t i = registeredCount; i < lines.size(); ++i) {
    if (i + 1 == lines.size() && lines[i].empty() && !lastLineEnded) {
      break;  // nothing follows the last "\n": no line is read there
    }
    const ModuleHandler handler = model.find(lines[i]).handler;
    if (handler == nullptr) {
      expectedReports += testsupport::referenceReport(lines[i]);
    }
    if (handler != nullptr) {
      ++expectedCalls;
      if (!model.apply(handler)) {
        expectedEnd = ShellEnd::stopped;
        break;
      }
    }
    expectedPrompts += "$: ";
  }

  std::ostringstream out;
  std::ostringstream diagnostics;
  std::istringstream in(input);
  calls = 0;
  FUZZ_CHECK(beginShell(in, out, diagnostics) == expectedEnd);
  FUZZ_CHECK(calls == expectedCalls);
  FUZZ_CHECK(out.str() == expectedPrompts);
  FUZZ_CHECK(diagnostics.str() == expectedReports);
  checkTable(model);
  clearModules();
  return 0;
}
