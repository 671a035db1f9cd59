#include "pelm_tools/string_tokenizer.h"

#include <climits>
#include <cstring>
#include <iostream>
#include <utility>

#include "scan_paths.h"

namespace pelm_tools {

namespace {

// The layout that programs built against earlier versions of the header know: the block last
// scanned and what it holds ahead take the place of a view of the unconsumed text, and the
// offset of that text in the block lives in what was padding, after `moreTokens`.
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
      block(text.data()) {
  if (trace != nullptr) {
    *trace << text << '\n';
  }
  moreTokens = findDelimiter(text) != std::string_view::npos;
}

std::string_view StringTokenizer::remaining() const { return {next(), bytesFrom(next())}; }

std::size_t StringTokenizer::findDelimiter(std::string_view in) const {
  return delimiter.empty() ? std::string_view::npos : in.find(delimiter);
}

std::string StringTokenizer::nextTokenFromScan() {
  const std::string_view rest = remaining();
  if (delimiter.size() != 1) {
    const std::size_t position = findDelimiter(rest);
    if (position == std::string_view::npos) {
      return lastToken();
    }
    block = rest.data() + position + delimiter.size();
    offset = 0;
    return std::string(rest.substr(0, position));
  }
  static_assert(kBlock == internal::kScanBlock);
  // A block at a time past what nextToken() scanned ahead (the first block, where there is a
  // whole one); the last bytes, fewer than a block, are scanned as a block of their own.
  const internal::ScanPath& path = internal::currentScanPath();
  const char byte = delimiter.front();
  const char* data = rest.data();
  const std::size_t size = rest.size();
  std::size_t from = size >= internal::kScanBlock ? internal::kScanBlock : 0;
  while (from < size) {
    std::uint64_t bits = 0;
    std::size_t scanned = internal::kScanBlock;
    if (size - from >= internal::kScanBlock) {
      bits = path.delimiterBits(data + from, byte);
    } else {
      scanned = size - from;
      char last[internal::kScanBlock] = {};
      std::memcpy(last, data + from, scanned);
      bits = path.delimiterBits(last, byte) & ((std::uint64_t{1} << scanned) - 1);
    }
    if (bits == 0) {
      from += scanned;
      if (from < size && size - from > 2 * internal::kScanBlock) {
        // A long token: the C library's search runs ahead to its end.
        const std::size_t found = rest.find(byte, from);
        if (found == std::string_view::npos) {
          break;
        }
        from = found;
      }
      continue;
    }
    block = data + from;
    const unsigned first = lowestBit(bits);
    ahead = bits & (bits - 1);
    offset = first + 1;
    return std::string(data, block + first);
  }
  ahead = 0;
  return lastToken();
}

std::string StringTokenizer::lastToken() {
  moreTokens = false;
  return std::string(remaining());
}

int StringTokenizer::countTokens() {
  // The steps of the caller's nextToken() loop, counted without taking them, so that neither
  // the unconsumed text nor `moreTokens` changes and no token string is built. A one-byte delimiter
  // is never part of another, so its steps are its occurrences.
  const std::string_view rest = remaining();
  std::size_t count = 0;
  if (moreTokens) {
    count = 1;  // the token after the last delimiter
    if (delimiter.size() == 1) {
      count += internal::currentScanPath().count(rest.data(), rest.size(), delimiter.front());
    } else {
      std::string_view unstepped = rest;
      for (std::size_t p = findDelimiter(unstepped); p != std::string_view::npos;
           p = findDelimiter(unstepped)) {
        ++count;
        unstepped.remove_prefix(p + delimiter.size());
      }
    }
  }
  if (trace != nullptr) {
    *trace << rest << '\n';
  }
  return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

}  // namespace pelm_tools
