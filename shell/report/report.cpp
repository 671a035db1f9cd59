#include "report/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "report/escaping.h"

namespace pelm_tools::internal {

namespace {

constexpr std::string_view kUnknownStart = kNoModuleOpening;
constexpr std::size_t kShortLine = 256;

// The common report, of a short line that needs no escaping, built in `report`; its length.
std::size_t shortPlainReport(std::string_view line,
                             char (&report)[kUnknownStart.size() + kShortLine + 2]) {
  std::memcpy(report, kUnknownStart.data(), kUnknownStart.size());
  std::memcpy(report + kUnknownStart.size(), line.data(), line.size());
  std::memcpy(report + kUnknownStart.size() + line.size(), "'\n", 2);
  return kUnknownStart.size() + line.size() + 2;
}

}  // namespace

void UnknownLineReports::report(std::string_view line) {
#if defined(__SSE2__)
  if (checked_ && !line.empty() && line.size() <= 16) {
    // The commonest report: the line is copied into it and checked by the same loads.
    char report[kUnknownStart.size() + 16 + 2];
    std::memcpy(report, kUnknownStart.data(), kUnknownStart.size());
    if (plainBits(loadShort(line, report + kUnknownStart.size())) == 0xffff) {
      std::memcpy(report + kUnknownStart.size() + line.size(), "'\n", 2);
      // std::cerr was good when checked, and only a failed write here changes that meanwhile.
      checked_ = writeToStandardError(report, kUnknownStart.size() + line.size() + 2);
      return;
    }
  }
#endif
  reportAnyLine(line);
}

void UnknownLineReports::reportAnyLine(std::string_view line) {
  if (!checked_ || line.size() > kShortLine || !allPlain(line)) {
    reportUnknown(line, std::cerr);
    checked_ = straightToStandardError();
    return;
  }
  // As above: std::cerr was good when checked, and a failed write ends the run of unchecked
  // reports.
  char report[kUnknownStart.size() + kShortLine + 2];
  checked_ = writeToStandardError(report, shortPlainReport(line, report));
}

void reportUnknown(std::string_view line, std::ostream& diagnostics) {
  if (line.size() <= kShortLine && allPlain(line)) {
    char report[kUnknownStart.size() + kShortLine + 2];
    writeReport(diagnostics, report, shortPlainReport(line, report));
    return;
  }
  ReportWriter report(diagnostics);
  report.append(kNoModuleOpening);
  report.appendQuoted(line);
  report.append("'\n");
  report.flush();
}

StreamedReport::StreamedReport(std::ostream& diagnostics, std::string_view opening)
    : writer_(diagnostics) {
  writer_.append(opening);
}

void StreamedReport::append(std::string_view piece) {
  if (waitingSize_ != 0) {
    // A sequence is at most four bytes long: with the next bytes of the piece, the one that
    // waited is decided as it would be in the whole line.
    const std::size_t taken = std::min(piece.size(), sizeof waiting_ - waitingSize_);
    char joined[sizeof waiting_];
    std::memcpy(joined, waiting_, waitingSize_);
    std::memcpy(joined + waitingSize_, piece.data(), taken);
    const std::string_view start(joined, waitingSize_ + taken);
    if (taken == piece.size() && cutOffSequenceLength(start) == start.size()) {
      std::memcpy(waiting_, joined, start.size());  // still cut off
      waitingSize_ = start.size();
      return;
    }
    const std::size_t sequence = printableSequenceLength(start);
    if (sequence != 0) {
      writer_.append(start.substr(0, sequence));
      piece.remove_prefix(sequence - waitingSize_);
    } else {
      // Not printable whatever follows: its bytes are escaped one by one, and none of them
      // begins another sequence.
      writer_.appendQuoted(std::string_view(waiting_, waitingSize_));
    }
    waitingSize_ = 0;
  }
  const std::size_t cut = cutOffSequenceLength(piece);
  writer_.appendQuoted(piece.substr(0, piece.size() - cut));
  std::memcpy(waiting_, piece.data() + piece.size() - cut, cut);
  waitingSize_ = cut;
}

void StreamedReport::finish() {
  writer_.appendQuoted(std::string_view(waiting_, waitingSize_));
  waitingSize_ = 0;
  writer_.append("'\n");
  writer_.flush();
}

std::string noCommandOpening(std::string_view program) {
  return std::string(program) + ": no command named '";
}

void reportNoCommand(std::string_view program, std::string_view word, std::ostream& diagnostics) {
  ReportWriter report(diagnostics);
  report.append(noCommandOpening(program));
  report.appendQuoted(word);
  report.append("'\n");
  report.flush();
}

void reportFailure(std::ostream& errors, const char* program, const char* what, int error) {
  char message[512];
  const int length = error != 0 ? std::snprintf(message, sizeof message, "%s: %s: %s\n", program,
                                                what, std::strerror(error))
                                : std::snprintf(message, sizeof message, "%s: %s\n", program, what);
  if (length > 0) {
    errors.write(message, std::min<std::streamsize>(length, sizeof message - 1));
  }
}

}  // namespace pelm_tools::internal
