#include "report.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "stdio_access.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelm_tools::internal {

namespace {

// The length of the UTF-8 sequence that `lead` begins (2, 3 or 4), or 0 for a byte that
// begins none that may be valid.
std::size_t sequenceLengthOf(unsigned char lead) {
  return lead >= 0xc2 && lead <= 0xdf   ? 2
         : lead >= 0xe0 && lead <= 0xef ? 3
         : lead >= 0xf0 && lead <= 0xf4 ? 4
                                        : 0;
}

// The length of the UTF-8 sequence at the start of `text` when it is complete, valid (no
// overlong form, no surrogate, nothing above U+10FFFF) and not a C1 control (U+0080 to
// U+009F); 0 otherwise. `text` starts with a byte of 0x80 or more.
std::size_t printableSequenceLength(std::string_view text) {
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(0);
  const std::size_t length = sequenceLengthOf(lead);
  if (length == 0) {
    return 0;
  }
  // The range of the second byte, narrower after some leads.
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead == 0xc2) {
    low = 0xa0;  // \xc2\x80 to \xc2\x9f are the C1 controls
  } else if (lead == 0xe0) {
    low = 0xa0;  // overlong below
  } else if (lead == 0xed) {
    high = 0x9f;  // surrogates above
  } else if (lead == 0xf0) {
    low = 0x90;  // overlong below
  } else if (lead == 0xf4) {
    high = 0x8f;  // past U+10FFFF above
  }
  if (text.size() < length || byteAt(1) < low || byteAt(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byteAt(i) < 0x80 || byteAt(i) > 0xbf) {
      return 0;
    }
  }
  return length;
}

#if !defined(__SSE2__)
// Whether an ASCII byte stands for itself inside the quotes.
bool plainAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7f && byte != '\'' && byte != '\\';
}
#endif

#if defined(__SSE2__)
// Bit i set where block[i] stands for itself inside the quotes: in signed terms a plain byte
// lies above 0x1f and below 0x7f (so bytes of 0x80 and more, negative, fail too) and is neither
// a quote nor a backslash.
unsigned plainBits(__m128i block) {
  const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(0x1f)),
                                          _mm_cmplt_epi8(block, _mm_set1_epi8(0x7f)));
  const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\'')),
                                       _mm_cmpeq_epi8(block, _mm_set1_epi8('\\')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(special, printable)));
}
#endif

// The length of the run of bytes at the start of `text` that stand for themselves.
std::size_t plainRunLength(std::string_view text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time.
  const auto firstNotPlain = [](const char* bytes) {
    const unsigned plain = plainBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    return plain == 0xffff ? std::size_t{16} : static_cast<std::size_t>(__builtin_ctz(~plain));
  };
  for (; i + 16 <= text.size(); i += 16) {
    const std::size_t run = firstNotPlain(text.data() + i);
    if (run != 16) {
      return i + run;
    }
  }
  if (i < text.size()) {
    // The last bytes, fewer than sixteen, checked at once in a block padded with plain ones.
    char last[16];
    std::memset(last, 'a', sizeof last);
    std::memcpy(last, text.data() + i, text.size() - i);
    return i + std::min(firstNotPlain(last), text.size() - i);
  }
  return i;
#else
  while (i < text.size() && plainAscii(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  return i;
#endif
}

#if defined(__SSE2__)
// The first and the last sizeof(Word) bytes of the `size` bytes at `bytes` (at least that many),
// each as one Word; where `copy` is given, the same words are stored there, which copies all
// `size` bytes to it.
template <typename Word>
std::pair<Word, Word> overlappingEnds(const char* bytes, std::size_t size, char* copy) {
  Word first = 0;
  Word last = 0;
  std::memcpy(&first, bytes, sizeof first);
  std::memcpy(&last, bytes + size - sizeof last, sizeof last);
  if (copy != nullptr) {
    std::memcpy(copy, &first, sizeof first);
    std::memcpy(copy + size - sizeof last, &last, sizeof last);
  }
  return {first, last};
}

// The bytes of `text` (1 to 16 of them) in one vector, by two loads that overlap where its
// length is not a power of two, which only repeat bytes; lanes past them hold plain ones. Where
// `copy` is given, the same loads are stored there, which copies `text` to it.
inline __m128i loadShort(std::string_view text, char* copy) {
  const char* bytes = text.data();
  const std::size_t size = text.size();
  if (size >= 8) {
    const auto [first, last] = overlappingEnds<std::uint64_t>(bytes, size, copy);
    return _mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(first));
  }
  const __m128i plainAbove = _mm_set_epi64x(0x6161616161616161, 0);  // 'a' in the upper lanes
  if (size >= 4) {
    const auto [first, last] = overlappingEnds<std::uint32_t>(bytes, size, copy);
    return _mm_or_si128(_mm_set_epi32(0, 0, static_cast<int>(last), static_cast<int>(first)),
                        plainAbove);
  }
  // One to three bytes: the first, the middle and the last cover them all.
  const char a = bytes[0];
  const char b = bytes[size / 2];
  const char c = bytes[size - 1];
  if (copy != nullptr) {
    copy[0] = a;
    copy[size / 2] = b;
    copy[size - 1] = c;
  }
  return _mm_or_si128(_mm_setr_epi8(a, b, c, a, b, c, a, b, 0, 0, 0, 0, 0, 0, 0, 0), plainAbove);
}
#endif

// Whether every byte of `text` stands for itself inside the quotes.
bool allPlain(std::string_view text) {
#if defined(__SSE2__)
  if (text.size() > 16) {
    return plainRunLength(text) == text.size();
  }
  return text.empty() || plainBits(loadShort(text, nullptr)) == 0xffff;
#else
  return plainRunLength(text) == text.size();
#endif
}

// How many of the last bytes of `text` begin a UTF-8 sequence that `text` cuts off: bytes that
// printableSequenceLength would take whole with some continuation, and escape one by one
// without one. 0 when the end of `text` is no such beginning.
std::size_t cutOffSequenceLength(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const std::string_view tail = text.substr(text.size() - back);
    const std::size_t length = sequenceLengthOf(static_cast<unsigned char>(tail.front()));
    if (length <= back) {
      continue;
    }
    if (back == 1) {
      return 1;  // every lead byte has printable continuations
    }
    // The second byte is given; continue with the smallest continuation bytes.
    char completed[4];
    std::memcpy(completed, tail.data(), back);
    std::memset(completed + back, 0x80, length - back);
    return printableSequenceLength(std::string_view(completed, length)) == length ? back : 0;
  }
  return 0;
}

// Whether `stream` writes straight into the C stream `file` (see stdio_access.h). The answer for
// the stream's current buffer is kept in `memo`, since the program may give the stream another
// buffer.
struct StraightMemo {
  std::streambuf* buffer = nullptr;
  bool straight = false;
};
bool streamWritesStraightTo(const std::ostream& stream, std::FILE* file, StraightMemo& memo) {
  std::streambuf* buffer = stream.rdbuf();
  if (buffer != memo.buffer) {
    memo.buffer = buffer;
    memo.straight = writesStraightTo(buffer, file);
  }
  return memo.straight;
}

// Goes on writing the `size` bytes at `data` to descriptor 2 after a write of them that gave
// `written`, after a handled signal too; a failed write sets std::cerr's badbit, as a failed
// write through the stream would.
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

// Whether std::cerr writes straight into stderr, so that its reports may go to descriptor 2.
bool cerrWritesStraight() {
  static thread_local StraightMemo cerrMemo;
  return streamWritesStraightTo(std::cerr, stderr, cerrMemo);
}

// Whether the ostream sentry of std::cerr would have nothing to flush: no tied stream, or
// std::cout writing straight into an empty stdout.
bool tiedStreamHoldsNothing() {
  static thread_local StraightMemo coutMemo;
  const std::ostream* tied = std::cerr.tie();
  return tied == nullptr ||
         (tied == &std::cout && streamWritesStraightTo(std::cout, stdout, coutMemo) &&
          !holdsOutput(stdout));
}

}  // namespace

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
  static constexpr char kHex[] = "0123456789abcdef";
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
        const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
        append(std::string_view(escaped, sizeof escaped));
    }
  }
}

void ReportWriter::flush() {
  writeReport(out_, buffer_, used_);
  used_ = 0;
}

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

// Whether writeReport's checks of a report on std::cerr would let it go straight to descriptor
// 2 with nothing to flush first, as long as nothing changes the streams.
bool straightToStandardError() {
  return std::cerr.good() && cerrWritesStraight() && tiedStreamHoldsNothing() &&
         !holdsOutput(stderr);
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
