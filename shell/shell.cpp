#include "pelm_tools/shell.h"

#include <iostream>
#include <string_view>
#include <utility>

#include "loop.h"
#include "module_table_internal.h"
#include "report.h"

namespace pelm_tools {

bool running = false;

namespace {

// The loop's lines carried out through the global table.
class GlobalTable final : public internal::LineCommands {
 public:
  void begin() override {
    running = true;
    unknown_.forget();
  }
  bool keepGoing() const override { return running; }
  std::size_t longestName() const override { return internal::longestModuleName(); }
  void carryOut(std::string& line) override {
    unknown_.forget();  // a handler may run
    execute(std::move(line), std::cerr);
  }
  // A line that names no module runs nothing: it is reported from where it lies.
  bool carriedOutInPlace(std::string_view line) override {
    const struct module* found = findModule(line);
    if (found != nullptr && found->handler != nullptr) {
      return false;
    }
    if (!line.empty()) {
      unknown_.report(line);
    }
    return true;
  }
  std::vector<std::string_view> completions(std::string_view typed) const override {
    return internal::moduleNamesStartingWith(typed);
  }

 private:
  internal::UnknownLineReports unknown_;
};

}  // namespace

void execute(std::string line) { execute(std::move(line), std::cerr); }

void execute(std::string line, std::ostream& diagnostics) {
  // The lookup of getModule, without the copy of the line that getModule takes. Only the
  // handler is kept: the handler may change the table while it runs.
  const struct module* found = findModule(line);
  const ModuleHandler handler = found != nullptr ? found->handler : nullptr;
  if (handler != nullptr) {
    handler(std::string("sdf"));
  } else if (!line.empty()) {
    internal::reportUnknown(line, diagnostics);
  }
}

ShellEnd beginShell(std::istream& in, std::ostream& out, std::ostream& diagnostics) {
  running = true;
  std::string line;
  while (running) {
    if (!(out << "$: " << std::flush)) {
      return ShellEnd::writeError;
    }
    if (!std::getline(in, line)) {
      return in.eof() && !in.bad() ? ShellEnd::endOfInput : ShellEnd::readError;
    }
    execute(std::move(line), diagnostics);
  }
  return ShellEnd::stopped;
}

int beginShell() {
  GlobalTable table;
  return internal::runOnStandardStreams(table, internal::LoopSettings());
}

}  // namespace pelm_tools
