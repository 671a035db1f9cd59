// Fuzzes StringTokenizer with arbitrary texts and delimiters (empty, one-byte and multi-byte,
// overlapping ones included) against a reference split written the plainest way, on every
// scan path that the processor runs.
// Input layout: the first byte, modulo 5, is the delimiter's length; that many bytes follow as
// the delimiter; the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "null_buffer.h"
#include "pelm_tools/string_tokenizer.h"
#include "scan_paths.h"

namespace {

// Whether `delimiter` occurs in `text` at `position`, compared byte by byte.
bool occursAt(const std::string& text, std::size_t position, const std::string& delimiter) {
  if (position + delimiter.size() > text.size()) {
    return false;
  }
  for (std::size_t i = 0; i < delimiter.size(); ++i) {
    if (text[position + i] != delimiter[i]) {
      return false;
    }
  }
  return true;
}

// The tokens that the caller's loop must get: walking the text from the left, each occurrence
// of the delimiter ends a token and is stepped over whole. No tokens when the delimiter is
// empty or does not occur.
std::vector<std::string> referenceTokens(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> tokens;
  if (delimiter.empty()) {
    return tokens;
  }
  std::string current;
  bool found = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (occursAt(text, i, delimiter)) {
      tokens.push_back(current);
      current.clear();
      found = true;
      i += delimiter.size();
    } else {
      current += text[i];
      ++i;
    }
  }
  if (found) {
    tokens.push_back(current);
  }
  return tokens;
}

// The caller's loop and countTokens() on `text` give `expected`.
void checkPass(const std::string& text, const std::string& delimiter,
               const std::vector<std::string>& expected);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testsupport::NullBuffer discard;
  std::cout.rdbuf(&discard);
  if (size == 0) {
    return 0;
  }
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::size_t delimiterLength = std::min<std::size_t>(data[0] % 5, size - 1);
  const std::string delimiter(bytes + 1, delimiterLength);
  const std::string text(bytes + 1 + delimiterLength, size - 1 - delimiterLength);
  const std::vector<std::string> expected = referenceTokens(text, delimiter);
  const auto paths = pelm_tools::internal::availableScanPaths();
  for (std::size_t p = 0; p < paths.size; ++p) {
    pelm_tools::internal::useScanPath(*paths.paths[p]);
    checkPass(text, delimiter, expected);
  }
  return 0;
}

namespace {

void checkPass(const std::string& text, const std::string& delimiter,
               const std::vector<std::string>& expected) {
  // `plain` runs the caller's loop untouched; `counted` counts before and after every token.
  StringTokenizer plain(text, delimiter);
  StringTokenizer counted(text, delimiter);
  std::size_t taken = 0;
  while (plain.hasMoreTokens()) {
    FUZZ_CHECK(taken < expected.size());
    FUZZ_CHECK(counted.hasMoreTokens());
    FUZZ_CHECK(counted.countTokens() == static_cast<int>(expected.size() - taken));
    FUZZ_CHECK(counted.countTokens() == static_cast<int>(expected.size() - taken));
    FUZZ_CHECK(plain.nextToken() == expected[taken]);
    FUZZ_CHECK(counted.nextToken() == expected[taken]);
    ++taken;
  }
  FUZZ_CHECK(taken == expected.size());
  FUZZ_CHECK(!counted.hasMoreTokens());
  FUZZ_CHECK(counted.countTokens() == 0);
  // Exhausted: the last token again, or the whole text when there were no tokens.
  const std::string& last = expected.empty() ? text : expected.back();
  FUZZ_CHECK(plain.nextToken() == last);
  FUZZ_CHECK(counted.nextToken() == last);
  FUZZ_CHECK(!plain.hasMoreTokens());
}

}  // namespace
