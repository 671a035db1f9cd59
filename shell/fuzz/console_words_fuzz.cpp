// Fuzzes the console's word splitting and argument conversion against a reference written as
// plainly as possible, and candidates written for completion against the splitting:
// - the input, as a command's argument, splits into the words (or the unterminated quote) that
//   the reference finds, and the last word for completion starts where the reference says;
// - each word converts to int, unsigned and double exactly when the reference's reading of a
//   decimal number accepts it, to the same value;
// - the input, written as a candidate, splits back to the input as one word, and holds no
//   control byte.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/grammar.h"
#include "fuzz_check.h"
#include "pelm_tools/console.h"

namespace {

// A shell's splitting, one character at a time through a state: outside a word, in a word, in
// '...', in "...", in $'...'. Empty when a quote is left open.
std::optional<std::vector<std::string>> referenceWords(std::string_view text) {
  enum class State { between, word, single, twice, c };
  State state = State::between;
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (state) {
      case State::between:
      case State::word:
        if (c == ' ' || c == '\t') {
          if (state == State::word) {
            words.push_back(word);
            word.clear();
          }
          state = State::between;
        } else if (c == '\\') {
          word += i + 1 < text.size() ? text[++i] : '\\';
          state = State::word;
        } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '\'') {
          ++i;
          state = State::c;
        } else if (c == '\'') {
          state = State::single;
        } else if (c == '"') {
          state = State::twice;
        } else {
          word += c;
          state = State::word;
        }
        break;
      case State::single:
        if (c == '\'') {
          state = State::word;
        } else {
          word += c;
        }
        break;
      case State::twice:
        if (c == '"') {
          state = State::word;
        } else if (c == '\\' && i + 1 < text.size() &&
                   (text[i + 1] == '"' || text[i + 1] == '\\')) {
          word += text[++i];
        } else if (c == '\\' && i + 1 < text.size()) {
          word += c;
          word += text[++i];  // an escaped character never closes the quote
        } else {
          word += c;
        }
        break;
      case State::c:
        if (c == '\'') {
          state = State::word;
        } else if (c == '\\' && i + 1 < text.size()) {
          const char e = text[++i];
          const std::string_view simple = "ntrabfveE\\'\"?";
          const std::string_view meant = "\n\t\r\a\b\f\v\x1b\x1b\\'\"?";
          if (const std::size_t at = simple.find(e); at != std::string_view::npos) {
            word += meant[at];
          } else if (e == 'x' || (e >= '0' && e <= '7')) {
            const int base = e == 'x' ? 16 : 8;
            const std::size_t most = e == 'x' ? 2 : 3;
            std::string digits = e == 'x' ? "" : std::string(1, e);
            const std::string_view allowed = base == 16 ? "0123456789abcdefABCDEF" : "01234567";
            while (digits.size() < most && i + 1 < text.size() &&
                   allowed.find(text[i + 1]) != std::string_view::npos) {
              digits += text[++i];
            }
            if (digits.empty()) {
              word += "\\x";
            } else {
              word += static_cast<char>(std::strtol(digits.c_str(), nullptr, base) & 0xff);
            }
          } else {
            word += '\\';
            word += e;
          }
        } else {
          word += c;
        }
        break;
    }
  }
  if (state == State::single || state == State::twice || state == State::c) {
    return std::nullopt;
  }
  if (state == State::word) {
    words.push_back(word);
  }
  return words;
}

// Whether `word` is a decimal number as a person writes one: one optional sign, digits, and for
// a floating number a fraction and an exponent.
bool referenceDecimal(const std::string& word, bool floating) {
  std::size_t i = word.empty() || (word[0] != '+' && word[0] != '-') ? 0 : 1;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') {
      ++i;
    }
    return i - from;
  };
  std::size_t count = digits();
  if (floating && i < word.size() && word[i] == '.') {
    ++i;
    count += digits();
  }
  if (count == 0) {
    return false;
  }
  if (floating && i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
      ++i;
    }
    if (digits() == 0) {
      return false;
    }
  }
  return i == word.size();
}

template <typename T>
std::optional<T> converted(const std::string& word) {
  try {
    return pelm_tools::internal::convertWord<T>(word);
  } catch (const pelm_tools::ArgumentError&) {
    return std::nullopt;
  }
}

void checkConversions(const std::string& word) {
  const bool integral = referenceDecimal(word, false);
  errno = 0;
  const long long wide = integral ? std::strtoll(word.c_str(), nullptr, 10) : 0;
  const bool wideInRange = errno == 0;
  const std::optional<int> asInt = converted<int>(word);
  FUZZ_CHECK(asInt.has_value() ==
             (integral && wideInRange && wide >= INT32_MIN && wide <= INT32_MAX));
  FUZZ_CHECK(!asInt || *asInt == wide);
  const std::optional<unsigned> asUnsigned = converted<unsigned>(word);
  const bool negativeZero = integral && word[0] == '-' && wide == 0 && wideInRange;
  FUZZ_CHECK(asUnsigned.has_value() ==
             (integral && wideInRange &&
              ((wide >= 0 && wide <= UINT32_MAX && word[0] != '-') || negativeZero)));
  FUZZ_CHECK(!asUnsigned || *asUnsigned == static_cast<unsigned>(wide));
  const bool floating = referenceDecimal(word, true);
  const std::optional<double> asDouble = converted<double>(word);
  if (!floating) {
    FUZZ_CHECK(!asDouble.has_value());
  } else if (asDouble) {
    FUZZ_CHECK(*asDouble == std::strtod(word.c_str(), nullptr));
  } else {
    errno = 0;
    std::strtod(word.c_str(), nullptr);
    FUZZ_CHECK(errno == ERANGE);  // refused only as out of range
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::vector<std::string>> expected = referenceWords(text);
  std::optional<std::vector<std::string>> words;
  try {
    const pelm_tools::Arguments split = pelm_tools::internal::argumentsOf(text);
    words.emplace(split.begin(), split.end());
  } catch (const pelm_tools::ArgumentError&) {
  }
  FUZZ_CHECK(words == expected);
  FUZZ_CHECK((pelm_tools::internal::lastWordStart(text) == std::string_view::npos) ==
             !expected.has_value());
  if (words) {
    for (const std::string& word : *words) {
      checkConversions(word);
    }
  }
  if (!text.empty()) {
    const std::string written = pelm_tools::internal::writtenAsWord(text);
    for (const char byte : written) {
      FUZZ_CHECK(static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7f);
    }
    const pelm_tools::Arguments back = pelm_tools::internal::argumentsOf(written);
    FUZZ_CHECK(back.size() == 1 && back[0] == text);
  }
  return 0;
}
