#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelm_tools::internal {

namespace {

// The length of the UTF-8 sequence at the start of `text` when it is complete, valid (no
// overlong form, no surrogate, nothing above U+10FFFF) and not a C1 control (U+0080 to
// U+009F); 0 otherwise. `text` starts with a byte of 0x80 or more.
std::size_t printableSequenceLength(std::string_view text) {
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byteAt(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    low = lead == 0xc2 ? 0xa0 : 0x80;  // \xc2\x80 to \xc2\x9f are the C1 controls
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = lead == 0xe0 ? 0xa0 : 0x80;
    high = lead == 0xed ? 0x9f : 0xbf;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = lead == 0xf0 ? 0x90 : 0x80;
    high = lead == 0xf4 ? 0x8f : 0xbf;
  } else {
    return 0;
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

// Whether an ASCII byte stands for itself inside the quotes.
bool plainAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7f && byte != '\'' && byte != '\\';
}

// The length of the run of bytes at the start of `text` that stand for themselves.
std::size_t plainRunLength(std::string_view text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: in signed terms a plain byte lies above 0x1f and below 0x7f (so
  // bytes of 0x80 and more, negative, fail too) and is neither a quote nor a backslash.
  const __m128i aboveControls = _mm_set1_epi8(0x1f);
  const __m128i delete_ = _mm_set1_epi8(0x7f);
  const __m128i quote = _mm_set1_epi8('\'');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i printable =
        _mm_and_si128(_mm_cmpgt_epi8(block, aboveControls), _mm_cmplt_epi8(block, delete_));
    const __m128i special =
        _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash));
    const int plain = _mm_movemask_epi8(_mm_andnot_si128(special, printable));
    if (plain != 0xffff) {
      return i + static_cast<std::size_t>(__builtin_ctz(~static_cast<unsigned>(plain)));
    }
  }
#endif
  while (i < text.size() && plainAscii(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  return i;
}

}  // namespace

void ReportWriter::append(std::string_view text) {
  while (!text.empty()) {
    if (used_ == sizeof buffer_) {
      flush();
    }
    const std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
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
  out_.write(buffer_, static_cast<std::streamsize>(used_));
  used_ = 0;
}

void reportUnknown(std::string_view line, std::ostream& diagnostics) {
  ReportWriter report(diagnostics);
  report.append("shell: no module named '");
  report.appendQuoted(line);
  report.append("'\n");
  report.flush();
}

void reportFailure(const char* what, int error) {
  char message[256];
  const int length = error != 0 ? std::snprintf(message, sizeof message, "shell: %s: %s\n", what,
                                                std::strerror(error))
                                : std::snprintf(message, sizeof message, "shell: %s\n", what);
  if (length > 0) {
    std::cerr.write(message, std::min<std::streamsize>(length, sizeof message - 1));
  }
}

}  // namespace pelm_tools::internal
