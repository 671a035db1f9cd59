#include "report/report_writer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "input/stdio_access.h"
#include "report/escaping.h"

namespace pelm_tools::internal {

namespace {

// Whether `stream` writes straight into the C stream `file` (see stdio_access.h). The answer for
// the stream's current buffer is kept in `answer`, since the program may give the stream
// another buffer.
struct WritesStraightAnswer {
  std::streambuf* buffer = nullptr;
  bool straight = false;
};
bool streamWritesStraightTo(const std::ostream& stream, std::FILE* file,
                            WritesStraightAnswer& answer) {
  std::streambuf* buffer = stream.rdbuf();
  if (buffer != answer.buffer) {
    answer.buffer = buffer;
    answer.straight = writesStraightTo(buffer, file);
  }
  return answer.straight;
}

// Whether std::cerr writes straight into stderr, so that its reports may go to descriptor 2.
bool cerrWritesStraight() {
  static thread_local WritesStraightAnswer cerrAnswer;
  return streamWritesStraightTo(std::cerr, stderr, cerrAnswer);
}

// Whether the ostream sentry of std::cerr would have nothing to flush: no tied stream, or
// std::cout writing straight into an empty stdout.
bool tiedStreamHoldsNothing() {
  static thread_local WritesStraightAnswer coutAnswer;
  const std::ostream* tied = std::cerr.tie();
  return tied == nullptr ||
         (tied == &std::cout && streamWritesStraightTo(std::cout, stdout, coutAnswer) &&
          !holdsOutput(stdout));
}

}  // namespace

void writeRestToStandardError(const char* data, std::size_t size, ssize_t written) {
  for (;;) {
    if (written >= 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      if (size == 0) {
        return;
      }
    } else if (errno != EINTR) {
      std::cerr.setstate(std::ios::badbit);
      return;
    }
    written = ::write(STDERR_FILENO, data, size);
  }
}

bool straightToStandardError() {
  return std::cerr.good() && cerrWritesStraight() && tiedStreamHoldsNothing() &&
         !holdsOutput(stderr);
}

void writeReport(std::ostream& out, const char* data, std::size_t size) {
  if (&out != &std::cerr || !cerrWritesStraight()) {
    out.write(data, static_cast<std::streamsize>(size));
    return;
  }
  if (!std::cerr) {
    return;  // as the stream's sentry would
  }
  if (!tiedStreamHoldsNothing()) {
    std::cerr.tie()->flush();
  }
  if (holdsOutput(stderr)) {
    std::fflush(stderr);  // a program that gave stderr a buffer
  }
  writeToStandardError(data, size);
}

namespace {

// The thread's report buffer, made at its first report, and whether a writer holds it.
struct ThreadBuffer {
  std::unique_ptr<char[]> bytes;
  bool inUse = false;
};
thread_local ThreadBuffer threadBuffer;

}  // namespace

ReportWriter::ReportWriter(std::ostream& out) : out_(out), buffer_(nullptr) {
  if (threadBuffer.inUse) {
    buffer_ = new char[kReportChunk];
    ownBuffer_ = true;
    return;
  }
  if (threadBuffer.bytes == nullptr) {
    threadBuffer.bytes.reset(new char[kReportChunk]);
  }
  buffer_ = threadBuffer.bytes.get();
  threadBuffer.inUse = true;
}

ReportWriter::~ReportWriter() {
  if (ownBuffer_) {
    delete[] buffer_;
  } else {
    threadBuffer.inUse = false;
  }
}

void ReportWriter::append(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kReportChunk) {
      flush();
    }
    const std::size_t n = std::min(text.size(), kReportChunk - used_);
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void ReportWriter::appendQuoted(std::string_view text) {
  while (!text.empty()) {
    std::size_t length = plainRunLength(text);
    if (length == 0 && static_cast<unsigned char>(text.front()) >= 0x80) {
      length = printableSequenceLength(text);
    }
    if (length != 0) {
      append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    const auto byte = static_cast<unsigned char>(text.front());
    text.remove_prefix(1);
    switch (byte) {
      case '\'':
        append("\\'");
        break;
      case '\\':
        append("\\\\");
        break;
      case '\t':
        append("\\t");
        break;
      case '\r':
        append("\\r");
        break;
      case '\n':
        append("\\n");
        break;
      default:
        const std::array<char, 4> escaped = hexEscapeOf(byte);
        append(std::string_view(escaped.data(), escaped.size()));
    }
  }
}

void ReportWriter::flush() {
  writeReport(out_, buffer_, used_);
  used_ = 0;
}

}  // namespace pelm_tools::internal
