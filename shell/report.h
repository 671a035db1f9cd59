#ifndef SHELL_REPORT_H_
#define SHELL_REPORT_H_

// The shell's messages on its diagnostics stream and on standard error. Internal to the shell
// library; not installed.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace pelm_tools::internal {

// Reports longer than this go out in pieces of this size, so that a huge line is never copied
// whole into its report.
inline constexpr std::size_t kReportChunk = 64 * 1024;

// Writes `size` bytes of a report to `out`. For std::cerr writing through stderr, as it does
// unless the program gave it another buffer, the bytes go straight to descriptor 2 in one
// write, after what std::cerr's tied stream and stderr hold; a failed write sets std::cerr's
// badbit, as a failed write through the stream would.
void writeReport(std::ostream& out, const char* data, std::size_t size);

// Builds a report in a buffer of kReportChunk bytes and writes it out in one piece, or in pieces
// of that size when it is longer: no copy of a huge line. The buffer is made once for each
// thread, on the heap, so that the loop runs on a small stack (32 KiB).
class ReportWriter {
 public:
  explicit ReportWriter(std::ostream& out);
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  void append(std::string_view text);

  // Appends `text` as it appears inside the quotes of a report: 'ls\r', 'it\'s', '\x01',
  // 'caf\xc3' for a cut-off "é", 'café' in full. Control bytes, DEL, C1 controls and bytes
  // that are not part of valid UTF-8 are escaped as \xHH; quote and backslash as \' and \\.
  void appendQuoted(std::string_view text);

  // Writes out what the buffer holds.
  void flush();

 private:
  std::ostream& out_;
  char* buffer_;
  bool ownBuffer_ = false;  // the thread's buffer was in use, so this one is its own
  std::size_t used_ = 0;
};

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
