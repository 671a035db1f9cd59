#ifndef TESTSUPPORT_REFERENCE_REPORT_H_
#define TESTSUPPORT_REFERENCE_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The shell's report of an unknown line, as the README states it, written byte by byte and apart
// from the shell's own code, for the fuzz targets to compare with: printable ASCII stands for
// itself, quote and backslash are escaped with a backslash, tab, carriage return and newline as
// \t, \r and \n, and other bytes as \xHH, except that a whole UTF-8 sequence (by RFC 3629: no
// overlong form, no surrogate, nothing above U+10FFFF) of a character that is not a C1 control
// stands for itself.
namespace testsupport {

// The model's own branches are not the fuzzer's to chase, and tracing each of its byte
// comparisons would slow the large inputs down many times over.
#if defined(__clang__)
#define TESTSUPPORT_MODEL __attribute__((no_sanitize("coverage")))
#else
#define TESTSUPPORT_MODEL
#endif

// The code point of the UTF-8 sequence at the start of `text` and its length in bytes, or a
// length of 0 when none starts there.
TESTSUPPORT_MODEL inline std::size_t decodeUtf8(std::string_view text, std::uint32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t length = 0;
  if ((byte(0) & 0xe0) == 0xc0) {
    length = 2;
    codePoint = byte(0) & 0x1fu;
  } else if ((byte(0) & 0xf0) == 0xe0) {
    length = 3;
    codePoint = byte(0) & 0x0fu;
  } else if ((byte(0) & 0xf8) == 0xf0) {
    length = 4;
    codePoint = byte(0) & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) {
      return 0;
    }
    codePoint = (codePoint << 6) | (byte(i) & 0x3fu);
  }
  constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < kSmallest[length] || (codePoint >= 0xd800 && codePoint <= 0xdfff) ||
      codePoint > 0x10ffff) {
    return 0;
  }
  return length;
}

TESTSUPPORT_MODEL inline std::string referenceQuoted(std::string_view line) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted;
  for (std::size_t i = 0; i < line.size();) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte >= 0x80) {
      std::uint32_t codePoint = 0;
      const std::size_t length = decodeUtf8(line.substr(i), codePoint);
      if (length != 0 && !(codePoint >= 0x80 && codePoint <= 0x9f)) {
        quoted.append(line.substr(i, length));
        i += length;
        continue;
      }
    }
    if (byte == '\'' || byte == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(byte);
    } else if (byte == '\t') {
      quoted += "\\t";
    } else if (byte == '\r') {
      quoted += "\\r";
    } else if (byte == '\n') {
      quoted += "\\n";
    } else if (byte >= 0x20 && byte < 0x7f) {
      quoted += static_cast<char>(byte);
    } else {
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xf];
    }
    ++i;
  }
  return quoted;
}

// The whole report of a line that names no module; nothing for the empty line.
inline std::string referenceReport(std::string_view line) {
  return line.empty() ? std::string() : "shell: no module named '" + referenceQuoted(line) + "'\n";
}

}  // namespace testsupport

#undef TESTSUPPORT_MODEL

#endif  // TESTSUPPORT_REFERENCE_REPORT_H_
