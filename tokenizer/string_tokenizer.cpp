#include "pelm_tools/string_tokenizer.h"

#include <climits>
#include <iostream>
#include <utility>

namespace pelm_tools {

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

std::string StringTokenizer::lastToken() {
  moreTokens = false;
  return std::string(remaining);
}

int StringTokenizer::countTokens() {
  // Walks the same steps as the caller's nextToken() loop, on a copy of the view, so that
  // neither `remaining` nor `moreTokens` changes and no token string is built.
  std::size_t count = 0;
  if (moreTokens) {
    count = 1;  // the token after the last delimiter
    std::string_view rest = remaining;
    for (std::size_t p = findDelimiter(rest); p != std::string_view::npos;
         p = findDelimiter(rest)) {
      ++count;
      rest.remove_prefix(p + delimiter.size());
    }
  }
  if (trace != nullptr) {
    *trace << remaining << '\n';
  }
  return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

}  // namespace pelm_tools
