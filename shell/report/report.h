#ifndef SHELL_REPORT_H_
#define SHELL_REPORT_H_

// The report/ folder: the one-line reports and the escaping of outside text in them. It may
// include input/ (for what stdio holds unwritten) and nothing else of the library's folders.
//
// The shell's and the console's messages: the reports of lines that name nothing, and of
// failures. Internal to the shell library; not installed.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "report/report_writer.h"

namespace pelm_tools::internal {

// How the report of a line that names no module begins.
inline constexpr std::string_view kNoModuleOpening = "shell: no module named '";

// Writes "shell: no module named '<line>'\n" to `diagnostics`.
void reportUnknown(std::string_view line, std::ostream& diagnostics);

// The reports of lines that name no module, made one after another on std::cerr with nothing
// run in between: the first is checked as writeReport checks every report (the stream's buffer
// and state, its tied stream, what stdout and stderr hold); while those checks would come out
// the same, the next ones are each one write to descriptor 2, until a write fails (and sets
// std::cerr's badbit). forget() must come before anything that may change the streams runs (a
// handler).
class UnknownLineReports {
 public:
  void report(std::string_view line);
  void forget() { checked_ = false; }

 private:
  // report() of a line that the commonest report does not cover: kept apart, so that the
  // commonest one needs no more than its own small frame.
  void reportAnyLine(std::string_view line);

  bool checked_ = false;
};

// Writes "<program>: no command named '<word>'\n" to `diagnostics`, quoted as above.
void reportNoCommand(std::string_view program, std::string_view word, std::ostream& diagnostics);

// A report of text that arrives in pieces and is never held whole, after `opening` (such as
// kNoModuleOpening): each piece is quoted as it comes, except for the last bytes of an
// incomplete UTF-8 sequence, which wait for the next piece, so that the report has the same
// bytes, written in the same pieces, as reportUnknown's or reportNoCommand's of the whole text.
class StreamedReport {
 public:
  StreamedReport(std::ostream& diagnostics, std::string_view opening);
  StreamedReport(const StreamedReport&) = delete;
  StreamedReport& operator=(const StreamedReport&) = delete;

  void append(std::string_view piece);
  // Ends the report: what waited, the closing quote and "\n".
  void finish();

 private:
  ReportWriter writer_;
  char waiting_[4] = {};  // the start of a UTF-8 sequence that the last piece cut off
  std::size_t waitingSize_ = 0;
};

// How the report of a word that names no command of the console `program` begins:
// "<program>: no command named '".
std::string noCommandOpening(std::string_view program);

// One line on `errors`, "<program>: <what>" and the reason if `error` names one, written
// without allocating, since running out of memory is one of the failures it reports.
void reportFailure(std::ostream& errors, const char* program, const char* what, int error);

}  // namespace pelm_tools::internal

#endif  // SHELL_REPORT_H_
