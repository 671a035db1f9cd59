#ifndef SHELL_REPORT_WRITER_H_
#define SHELL_REPORT_WRITER_H_

// Writing the shell's reports: in one write to descriptor 2 where std::cerr would write them
// there, after what the streams hold, and built in a buffer of a bounded size. Internal to the
// shell library; not installed.

#include <unistd.h>

#include <cstddef>
#include <iostream>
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

// Whether writeReport's checks of a report on std::cerr would let it go straight to descriptor
// 2 with nothing to flush first, as long as nothing changes the streams.
bool straightToStandardError();

// Goes on writing the `size` bytes at `data` to descriptor 2 after a write of them that gave
// `written`, after a handled signal too; a failed write sets std::cerr's badbit, as a failed
// write through the stream would.
void writeRestToStandardError(const char* data, std::size_t size, ssize_t written);

// Writes all `size` bytes to descriptor 2: inline where one write takes them all, as it nearly
// always does. False when a write failed.
inline bool writeToStandardError(const char* data, std::size_t size) {
  if (size == 0) {
    return true;
  }
  const ssize_t written = ::write(STDERR_FILENO, data, size);
  if (written != static_cast<ssize_t>(size)) {
    writeRestToStandardError(data, size, written);
    return std::cerr.good();
  }
  return true;
}

}  // namespace pelm_tools::internal

#endif  // SHELL_REPORT_WRITER_H_
