// Fuzzes StringTokenizer with arbitrary texts and delimiters (empty and multi-byte included).
// Input layout: the first byte, modulo 5, is the delimiter's length; that many bytes follow as
// the delimiter; the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "null_buffer.h"
#include "string_tokenizer.h"

namespace {

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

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

  // `plain` runs the caller's loop untouched; `counted` counts before every token. Counting must
  // not change what either answers, and must predict how many tokens the loop still takes.
  StringTokenizer plain(text, delimiter);
  StringTokenizer counted(text, delimiter);
  const int expected = counted.countTokens();
  std::vector<std::string> tokens;
  while (plain.hasMoreTokens()) {
    check(tokens.size() <= text.size() + 1);  // a pass is bounded by the text's length
    check(counted.hasMoreTokens());
    const int left = counted.countTokens();
    check(left == expected - static_cast<int>(tokens.size()));
    check(counted.countTokens() == left);
    tokens.push_back(plain.nextToken());
    check(counted.nextToken() == tokens.back());
  }
  check(!counted.hasMoreTokens());
  check(static_cast<int>(tokens.size()) == expected);
  check(counted.countTokens() == 0);

  const bool occurs = !delimiter.empty() && text.find(delimiter) != std::string::npos;
  check(occurs == (expected > 0));
  if (occurs) {
    std::string joined = tokens.front();
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      joined += delimiter;
      joined += tokens[i];
    }
    check(joined == text);
    check(plain.nextToken() == tokens.back());  // exhausted: the last token again
  } else {
    check(plain.nextToken() == text);
  }
  return 0;
}
