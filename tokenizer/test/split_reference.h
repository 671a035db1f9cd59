#ifndef TOKENIZER_TEST_SPLIT_REFERENCE_H_
#define TOKENIZER_TEST_SPLIT_REFERENCE_H_

// The plainest splits of a text, which the tests and the fuzz target check the tokenizer and
// split() against: a byte at a time, with no search and no scan.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tokenizer_test {

// Whether `delimiter` occurs in `text` at `position`, compared byte by byte.
inline bool occursAt(std::string_view text, std::size_t position, std::string_view delimiter) {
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

// How split() looks for its delimiter.
enum class SplitKind { byte, string, anyOf };

// split()'s pieces: walking the text from the left, a delimiter found at the place (for anyOf,
// one of its bytes) ends a piece and is stepped over whole, until `limit` splits are made;
// then the empty pieces are left out if `skipEmpty`.
inline std::vector<std::string> referencePieces(std::string_view text, SplitKind kind,
                                                std::string_view delimiter, bool skipEmpty,
                                                std::size_t limit) {
  std::vector<std::string> pieces;
  std::string current;
  std::size_t splits = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 0;
    if (splits < limit) {
      if (kind == SplitKind::anyOf) {
        length = delimiter.find(text[i]) != std::string_view::npos ? 1 : 0;
      } else if (!delimiter.empty() && occursAt(text, i, delimiter)) {
        length = delimiter.size();
      }
    }
    if (length == 0) {
      current += text[i++];
      continue;
    }
    pieces.push_back(current);
    current.clear();
    ++splits;
    i += length;
  }
  pieces.push_back(current);
  if (skipEmpty) {
    pieces.erase(std::remove(pieces.begin(), pieces.end(), ""), pieces.end());
  }
  return pieces;
}

}  // namespace tokenizer_test

#endif  // TOKENIZER_TEST_SPLIT_REFERENCE_H_
