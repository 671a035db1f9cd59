#include "report/escaping.h"

#include <algorithm>

namespace pelm_tools::internal {

std::size_t sequenceLengthOf(unsigned char lead) {
  return lead >= 0xc2 && lead <= 0xdf   ? 2
         : lead >= 0xe0 && lead <= 0xef ? 3
         : lead >= 0xf0 && lead <= 0xf4 ? 4
                                        : 0;
}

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

std::size_t plainRunLengthBytewise(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && plainAscii(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  return i;
}

std::size_t plainRunLength(std::string_view text) {
#if defined(__SSE2__)
  std::size_t i = 0;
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
  return plainRunLengthBytewise(text);
#endif
}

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

namespace {

// The length of the run at the start of `text` that a terminal shows as it is: printable ASCII
// (quotes and backslashes included) or a printable UTF-8 sequence; 0 for a byte to escape.
std::size_t shownAsItIs(std::string_view text) {
  const auto byte = static_cast<unsigned char>(text.front());
  if (byte < 0x80) {
    return byte >= 0x20 && byte < 0x7f ? 1 : 0;
  }
  return printableSequenceLength(text);
}

}  // namespace

std::string escapedForTerminal(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  while (!text.empty()) {
    if (const std::size_t length = shownAsItIs(text); length != 0) {
      escaped.append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    const auto byte = static_cast<unsigned char>(text.front());
    text.remove_prefix(1);
    if (byte == '\t') {
      escaped += "\\t";
    } else {
      const std::array<char, 4> hex = hexEscapeOf(byte);
      escaped.append(hex.data(), hex.size());
    }
  }
  return escaped;
}

bool printableAsItIs(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = shownAsItIs(text);
    if (length == 0) {
      return false;
    }
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace pelm_tools::internal
