#include "pelm_tools/shell.h"

#include <iostream>
#include <string_view>
#include <utility>

#include "input/stream_lines.h"
#include "loop/loop.h"
#include "module_shell/module_table_internal.h"
#include "report/report.h"

namespace pelm_tools {

bool running = false;

namespace {

// The loop's lines carried out through the global table, unknown names reported on
// `diagnostics`.
class GlobalTable final : public internal::LineCommands {
 public:
  explicit GlobalTable(std::ostream& diagnostics) : diagnostics_(diagnostics) {}

  void begin() override {
    running = true;
    reports_.forget();
  }
  bool keepGoing() const override { return running; }

  // The one lookup of a line: a handler runs with "sdf", and a line that names no module runs
  // nothing and is reported from where it lies.
  void carryOut(std::string_view line, bool inBuffer) override {
    if (!inBuffer) {
      // A collected line: the reader or the editor may have written to the streams meanwhile.
      reports_.forget();
    }
    // Only the handler is kept: the handler may change the table while it runs.
    const struct module* found = findModule(line);
    const ModuleHandler handler = found != nullptr ? found->handler : nullptr;
    if (handler == nullptr) {
      report(line);
      return;
    }
    reports_.forget();  // the handler may change the streams
    handler(std::string("sdf"));
  }

  std::size_t collectLimit(std::string_view) const override {
    return internal::longestModuleName();
  }
  bool reportUnnamed(std::string_view start, internal::LinePieces& rest) override {
    reports_.forget();  // the streamed report is checked as every long one is
    internal::StreamedReport report(diagnostics_, internal::kNoModuleOpening);
    report.append(start);
    for (;;) {
      std::string_view piece;
      const internal::LineRead more = rest.nextPiece(piece);
      report.append(piece);
      if (more != internal::LineRead::longLine) {
        report.finish();
        return more != internal::LineRead::error;
      }
    }
  }

  internal::Completions completions(std::string_view typed) const override {
    internal::Completions found;
    for (const std::string_view name : internal::moduleNamesStartingWith(typed)) {
      found.continuations.emplace_back(name);
    }
    return found;
  }

  // The report of a line that names no module; nothing for the empty line.
  void report(std::string_view line) {
    if (line.empty()) {
      return;
    }
    if (&diagnostics_ == &std::cerr) {
      reports_.report(line);
    } else {
      internal::reportUnknown(line, diagnostics_);
    }
  }

 private:
  std::ostream& diagnostics_;
  internal::UnknownLineReports reports_;
};

}  // namespace

void execute(std::string line) { execute(std::move(line), std::cerr); }

void execute(std::string line, std::ostream& diagnostics) {
  GlobalTable(diagnostics).carryOut(line, false);
}

ShellEnd beginShell(std::istream& in, std::ostream& out, std::ostream& diagnostics) {
  GlobalTable table(diagnostics);
  internal::StreamLines lines(in, out, "$: ");
  return internal::runLoop(table, lines).end;
}

int beginShell() {
  GlobalTable table(std::cerr);
  return internal::runOnStandardStreams(table, internal::LoopSettings());
}

}  // namespace pelm_tools
