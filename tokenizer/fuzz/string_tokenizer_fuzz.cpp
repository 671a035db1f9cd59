// Fuzzes StringTokenizer and split() with arbitrary texts and delimiters (empty, one-byte and
// multi-byte, overlapping ones included) against reference splits written the plainest way, on
// every scan path that the processor runs; split() with each kind of delimiter, with and
// without skipEmpty() and limit().
// Input layout: the first byte, modulo 5, is the delimiter's length; that many bytes follow as
// the delimiter; the rest is the text. The first byte divided by 5 chooses split()'s settings:
// odd for skipEmpty(); divided by 2 again, modulo 5, the limit, with 4 for none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "null_buffer.h"
#include "pelm_tools/split.h"
#include "pelm_tools/string_tokenizer.h"
#include "scan_paths.h"
#include "test/split_reference.h"

namespace {

using tokenizer_test::occursAt;
using tokenizer_test::referencePieces;
using tokenizer_test::SplitKind;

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

// split() on `text` with each kind of delimiter gives the reference's pieces, as views into it.
void checkSplit(const std::string& text, const std::string& delimiter, bool skipEmpty,
                std::size_t limit);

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
  const bool skipEmpty = data[0] / 5 % 2 == 1;
  const std::size_t limitChoice = data[0] / 10 % 5;
  const std::size_t limit = limitChoice == 4 ? static_cast<std::size_t>(-1) : limitChoice;
  const std::vector<std::string> expected = referenceTokens(text, delimiter);
  const auto paths = pelm_tools::internal::availableScanPaths();
  for (std::size_t p = 0; p < paths.size; ++p) {
    pelm_tools::internal::useScanPath(*paths.paths[p]);
    checkPass(text, delimiter, expected);
    checkSplit(text, delimiter, skipEmpty, limit);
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

void checkSplit(const std::string& text, const std::string& delimiter, bool skipEmpty,
                std::size_t limit) {
  const std::string byte = delimiter.empty() ? std::string(1, ' ') : delimiter.substr(0, 1);
  const struct {
    SplitKind kind;
    const std::string& used;
    pelm_tools::Split range;
  } kinds[] = {
      {SplitKind::byte, byte, pelm_tools::split(text, byte.front())},
      {SplitKind::string, delimiter, pelm_tools::split(text, delimiter)},
      {SplitKind::anyOf, delimiter, pelm_tools::split(text, pelm_tools::anyOf(delimiter))},
  };
  for (const auto& k : kinds) {
    pelm_tools::Split range = k.range;
    if (skipEmpty) {
      range = range.skipEmpty();
    }
    if (limit != static_cast<std::size_t>(-1)) {
      range = range.limit(limit);
    }
    const std::vector<std::string> expected =
        referencePieces(text, k.kind, k.used, skipEmpty, limit);
    std::size_t taken = 0;
    for (const std::string_view piece : range) {
      FUZZ_CHECK(taken < expected.size());
      FUZZ_CHECK(piece == expected[taken]);
      FUZZ_CHECK(piece.data() >= text.data() &&
                 piece.data() + piece.size() <= text.data() + text.size());
      ++taken;
    }
    FUZZ_CHECK(taken == expected.size());
  }
}

}  // namespace
