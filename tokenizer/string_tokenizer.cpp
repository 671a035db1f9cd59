#include "pelm_tools/string_tokenizer.h"

#include <climits>
#include <cstring>
#include <iostream>
#include <utility>

#include "scan_paths.h"

namespace pelm_tools {

namespace {

// The layout that programs built against earlier versions of the header know: what the scan
// found ahead lives in what was padding.
struct EarlierLayout {
  std::string text;
  std::string delimiter;
  std::ostream* trace;
  std::string_view remaining;
  bool moreTokens;
};
static_assert(sizeof(StringTokenizer) == sizeof(EarlierLayout));
static_assert(alignof(StringTokenizer) == alignof(EarlierLayout));

}  // namespace

StringTokenizer::StringTokenizer(std::string givenText, std::string givenDelimiter)
    : StringTokenizer(std::move(givenText), std::move(givenDelimiter), &std::cout) {}

StringTokenizer::StringTokenizer(std::string givenText, std::string givenDelimiter,
                                 std::ostream* givenTrace)
    : text(std::move(givenText)),
      delimiter(std::move(givenDelimiter)),
      trace(givenTrace),
      remaining(text) {
  if (trace != nullptr) {
    *trace << text << '\n';
  }
  moreTokens = findDelimiter(remaining) != std::string_view::npos;
}

std::size_t StringTokenizer::findDelimiter(std::string_view in) const {
  return delimiter.empty() ? std::string_view::npos : in.find(delimiter);
}

std::string StringTokenizer::nextTokenFromScan() {
  if (delimiter.size() != 1) {
    const std::size_t position = findDelimiter(remaining);
    if (position == std::string_view::npos) {
      return lastToken();
    }
    const std::string_view token = remaining.substr(0, position);
    remaining.remove_prefix(position + delimiter.size());
    return std::string(token);
  }
  // A block at a time past what nextToken() scanned ahead (the first block, where there is a
  // whole one); the last bytes, fewer than a block, are scanned as a block of their own.
  const internal::ScanPath& path = internal::currentScanPath();
  const char byte = delimiter.front();
  const char* data = remaining.data();
  const std::size_t size = remaining.size();
  std::size_t from = size >= internal::kScanBlock ? internal::kScanBlock : 0;
  while (from < size) {
    std::uint32_t bits = 0;
    std::size_t scanned = internal::kScanBlock;
    if (size - from >= internal::kScanBlock) {
      bits = path.delimiterBits(data + from, byte);
    } else {
      scanned = size - from;
      char last[internal::kScanBlock] = {};
      std::memcpy(last, data + from, scanned);
      bits = path.delimiterBits(last, byte) & ((std::uint32_t{1} << scanned) - 1);
    }
    if (bits == 0) {
      from += scanned;
      if (from < size && size - from > 2 * internal::kScanBlock) {
        // A long token: the C library's search runs ahead to its end.
        const std::size_t next = remaining.find(byte, from);
        if (next == std::string_view::npos) {
          break;
        }
        from = next;
      }
      continue;
    }
    const unsigned first = lowestBit(bits);
    const std::size_t position = from + first;
    ahead = bits >> first >> 1;
    remaining.remove_prefix(position + 1);
    return std::string(data, data + position);
  }
  ahead = 0;
  return lastToken();
}

std::string StringTokenizer::lastToken() {
  moreTokens = false;
  return std::string(remaining);
}

int StringTokenizer::countTokens() {
  // The steps of the caller's nextToken() loop, counted without taking them, so that neither
  // `remaining` nor `moreTokens` changes and no token string is built. A one-byte delimiter is
  // never part of another, so its steps are its occurrences.
  std::size_t count = 0;
  if (moreTokens) {
    count = 1;  // the token after the last delimiter
    if (delimiter.size() == 1) {
      count +=
          internal::currentScanPath().count(remaining.data(), remaining.size(), delimiter.front());
    } else {
      std::string_view rest = remaining;
      for (std::size_t p = findDelimiter(rest); p != std::string_view::npos;
           p = findDelimiter(rest)) {
        ++count;
        rest.remove_prefix(p + delimiter.size());
      }
    }
  }
  if (trace != nullptr) {
    *trace << remaining << '\n';
  }
  return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

}  // namespace pelm_tools
