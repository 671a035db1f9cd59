#ifndef SHELL_REPORT_H_
#define SHELL_REPORT_H_

// The shell's messages on its diagnostics stream and on standard error. Internal to the shell
// library; not installed.

#include <cstddef>
#include <iosfwd>
#include <string_view>

namespace pelm_tools::internal {

// Reports longer than this go out in pieces of this size, so that a huge line is never copied
// whole into its report.
inline constexpr std::size_t kReportChunk = 64 * 1024;

// Builds a report in a fixed buffer and writes it out in one piece, or in pieces of
// kReportChunk when it is longer: no allocation, and no copy of a huge line.
class ReportWriter {
 public:
  explicit ReportWriter(std::ostream& out) : out_(out) {}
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
  char buffer_[kReportChunk];
  std::size_t used_ = 0;
};

// Writes "shell: no module named '<line>'\n" to `diagnostics`.
void reportUnknown(std::string_view line, std::ostream& diagnostics);

// One line on standard error, "shell: <what>" and the reason if `error` names one, written
// without allocating, since running out of memory is one of the failures it reports.
void reportFailure(const char* what, int error);

}  // namespace pelm_tools::internal

#endif  // SHELL_REPORT_H_
