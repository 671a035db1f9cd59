/*
 * Splits the argument text of a console line into words, and writes a word back in the form it is
 * typed in. argumentsOf() builds the words, lastWordStart() walks the same quotes and escapes
 * without building anything, and writtenAsWord() goes the opposite way. No state is kept between
 * calls. The three agree only because each spells out the same quoting rules, so a change to what
 * quotes or escapes in one has to be matched in the others.
 */
#include "console/grammar.h"

#include "pelm_tools/console.h"
#include "report/escaping.h"

namespace pelm_tools::internal {

namespace {

// Whether the quote at `at` of `text` opens a $'...' word.
bool opensCQuote(std::string_view text, std::size_t at) {
  return text[at] == '$' && at + 1 < text.size() && text[at + 1] == '\'';
}

// The -1 for any other character is what stops the digit loop in takeCEscape().
int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The escape of a $'...' word whose backslash is at `at` of `text`, added to `word`: the index
// of its last character.
std::size_t takeCEscape(std::string_view text, std::size_t at, std::string& word) {
  // Needs a character after the backslash; argumentsOf() checks for one before it calls.
  const char c = text[at + 1];
  switch (c) {
    case 'n':
      word += '\n';
      return at + 1;
    case 't':
      word += '\t';
      return at + 1;
    case 'r':
      word += '\r';
      return at + 1;
    case 'a':
      word += '\a';
      return at + 1;
    case 'b':
      word += '\b';
      return at + 1;
    case 'f':
      word += '\f';
      return at + 1;
    case 'v':
      word += '\v';
      return at + 1;
    case 'e':
    case 'E':
      word += '\x1b';
      return at + 1;
    case '\\':
    case '\'':
    case '"':
    case '?':
      word += c;
      return at + 1;
    default:
      break;
  }
  std::size_t end = at + 1;
  int value = 0;
  if (c == 'x') {
    // At most two digits, as `end` stops at at + 3: \x41b gives 4 * 16 + 1 = 65, an A, and leaves
    // the b as an ordinary character.
    while (end + 1 < text.size() && end < at + 3 && hexDigit(text[end + 1]) >= 0) {
      value = value * 16 + hexDigit(text[++end]);
    }
    if (end == at + 1) {
      word += "\\x";  // no digits: as it stands
      return end;
    }
  } else if (c >= '0' && c <= '7') {
    value = c - '0';
    // Up to three octal digits, the first already in `value`: \101 gives (1 * 8 + 0) * 8 + 1 = 65.
    while (end + 1 < text.size() && end < at + 3 && text[end + 1] >= '0' && text[end + 1] <= '7') {
      value = value * 8 + (text[++end] - '0');
    }
  } else {
    word += '\\';  // an escape C has not: as it stands
    word += c;
    return end;
  }
  // Three octal digits can exceed a byte: \777 is 511, of which the mask keeps 255.
  word += static_cast<char>(value & 0xff);
  return end;
}

}  // namespace

std::size_t lastWordStart(std::string_view argument) {
  std::size_t lastWord = 0;
  char quote = 0;  // ', " or $ for $'
  for (std::size_t at = 0; at < argument.size(); ++at) {
    const char c = argument[at];
    if (quote != 0) {
      if (c == (quote == '$' ? '\'' : quote)) {
        quote = 0;
      } else if (quote != '\'' && c == '\\') {
        // One character is enough even for \x41 or \101: the digits left over can neither close
        // the quote nor start an escape.
        ++at;  // an escaped character never closes the quote
      }
    } else if (c == '\\') {
      ++at;
    } else if (opensCQuote(argument, at)) {
      quote = '$';
      ++at;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (isBlank(c)) {
      // A blank at the very end gives argument.size(), an empty last word: 2 for "a ".
      lastWord = at + 1;
    }
  }
  return quote != 0 ? std::string_view::npos : lastWord;
}

std::string writtenAsWord(std::string_view word) {
  std::string written;
  bool inCQuote = false;
  while (!word.empty()) {
    const auto byte = static_cast<unsigned char>(word.front());
    const std::size_t length = byte < 0x80 ? 1 : printableSequenceLength(word);
    const bool printable = length != 0 && byte >= 0x20 && byte != 0x7f;
    // True where a run begins or ends: a printable byte closes an open $', any other byte opens
    // one. An a, two newlines and a b become a$'\n\n'b, with one quote for the whole run.
    if (printable == inCQuote) {
      written += inCQuote ? "'" : "$'";  // each run of bytes that cannot be typed as they are
      inCQuote = !printable;
    }
    if (!printable) {
      if (byte == '\n' || byte == '\t' || byte == '\r') {
        written += byte == '\n' ? "\\n" : byte == '\t' ? "\\t" : "\\r";
      } else {
        const auto escape = hexEscapeOf(byte);
        written.append(escape.data(), escape.size());
      }
      // Only one byte goes, even from a longer sequence, as the next one may start a printable
      // character.
      word.remove_prefix(1);
      continue;
    }
    // A $ needs no backslash: a quote after it gets its own, so $' is written $\' and opens
    // nothing.
    if (isBlank(word.front()) || byte == '\'' || byte == '"' || byte == '\\') {
      written += '\\';
    }
    written.append(word.substr(0, length));
    word.remove_prefix(length);
  }
  if (inCQuote) {
    written += '\'';
  }
  return written;
}

Arguments argumentsOf(std::string_view rest) {
  Arguments arguments;
  arguments.line_ = rest;
  std::string word;
  bool inWord = false;
  for (std::size_t at = 0; at < rest.size(); ++at) {
    const char c = rest[at];
    if (isBlank(c)) {
      if (inWord) {
        arguments.words_.push_back(std::move(word));
        // A moved-from string has no promised content, so it is emptied before the next word.
        word.clear();
        inWord = false;
      }
      continue;
    }
    // Set before the quotes are read, so that '' makes an empty word. Pieces that touch join: a'b
    // c'd is the one word "ab cd".
    inWord = true;
    if (c == '\\') {
      if (at + 1 < rest.size()) {
        word += rest[++at];  // the next character as it is
      } else {
        word += c;  // a backslash that ends the line stands for itself
      }
    } else if (opensCQuote(rest, at)) {
      std::size_t end = at + 2;
      for (; end < rest.size() && rest[end] != '\''; ++end) {
        if (rest[end] == '\\' && end + 1 < rest.size()) {
          // The index returned is the escape's last, and the loop steps past it, so \' adds a
          // quote without ending the word's quoting.
          end = takeCEscape(rest, end, word);
        } else {
          word += rest[end];
        }
      }
      if (end >= rest.size()) {
        throwArgumentError("unterminated $' in " + quotedForMessage(rest.substr(at)));
      }
      at = end;
    } else if (c == '\'' || c == '"') {
      // Finds the close before adding anything. Only double quotes skip escaped pairs; in single
      // quotes a backslash is literal.
      const std::size_t close = [&] {
        for (std::size_t end = at + 1; end < rest.size(); ++end) {
          if (rest[end] == c) {
            return end;
          }
          if (c == '"' && rest[end] == '\\' && end + 1 < rest.size()) {
            ++end;  // an escaped character never closes the quote
          }
        }
        return std::string_view::npos;
      }();
      if (close == std::string_view::npos) {
        throwArgumentError(std::string("unterminated ") + c + " in " +
                           quotedForMessage(rest.substr(at)));
      }
      for (std::size_t in = at + 1; in < close; ++in) {
        // Any other backslash stays: "a\n" gives an a, a backslash and an n.
        if (c == '"' && rest[in] == '\\' && in + 1 < close &&
            (rest[in + 1] == '"' || rest[in + 1] == '\\')) {
          ++in;  // \" and \\ inside double quotes
        }
        word += rest[in];
      }
      at = close;
    } else {
      word += c;
    }
  }
  if (inWord) {
    arguments.words_.push_back(std::move(word));
  }
  return arguments;
}

}  // namespace pelm_tools::internal
