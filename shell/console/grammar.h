#ifndef SHELL_CONSOLE_GRAMMAR_H_
#define SHELL_CONSOLE_GRAMMAR_H_

// The one grammar by which a console line becomes a command and its words: the blanks trimmed
// at its ends, the command word, the words of the argument (internal::argumentsOf, declared in
// <pelm_tools/internal/console_handlers.h>), the word that completion completes, and how a
// candidate is written so that it splits back to itself. Internal to the shell library; not
// installed.
//
// A word's quoting, as a POSIX shell's: blanks (spaces and tabs) separate words; '...' is
// literal; "..." keeps blanks and takes \" and \\ as " and \; $'...' takes C's escapes (\n, \t,
// \xHH, \\, \' and the rest, as bash does); a backslash outside quotes takes the next character
// as it is.
//   trimmed("  say a\\ ")          == "say a\\ "    (the escaped blank is the word's)
//   lastWordStart("a 'b c' d")     == 8
//   lastWordStart("a 'b c")        == npos          (a quote is open)
//   writtenAsWord("my key")        == "my\\ key"
//   writtenAsWord("key\nquit")     == "key$'\\n'quit"

#include <cstddef>
#include <string>
#include <string_view>

namespace pelm_tools::internal {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The built-in command word: `help`, unless the program adds a command of that name.
inline constexpr std::string_view kHelp = "help";

// The first blank of `text` at or after `from`, or its size. Inline, as the next two: every
// line goes through them.
inline std::size_t blankFrom(std::string_view text, std::size_t from) {
  while (from < text.size() && !isBlank(text[from])) {
    ++from;
  }
  return from;
}

// The first byte of `text` at or after `from` that is not a blank, or its size.
inline std::size_t wordFrom(std::string_view text, std::size_t from) {
  while (from < text.size() && isBlank(text[from])) {
    ++from;
  }
  return from;
}

// `line` without the blanks at its ends; a blank escaped by a backslash is the word's, and stays.
inline std::string_view trimmed(std::string_view line) {
  const std::size_t first = wordFrom(line, 0);
  std::size_t last = line.size();
  while (last > first && isBlank(line[last - 1])) {
    --last;
  }
  std::size_t backslashes = 0;
  while (last - backslashes > first && line[last - backslashes - 1] == '\\') {
    ++backslashes;
  }
  if (backslashes % 2 == 1 && last < line.size()) {
    ++last;
  }
  return line.substr(first, last - first);
}

// Where the last word of `argument` starts: after the last blank outside quotes and escapes;
// std::string_view::npos while a quote is open at its end.
std::size_t lastWordStart(std::string_view argument);

// `word` as it is typed so that argumentsOf() reads it back as that one word: as it is, with a
// backslash before each blank, quote and backslash, and each run of control bytes (a newline,
// a tab, ESC, ...), C1 controls and bytes that are not UTF-8 as $'...', escaped there as \n,
// \t, \r or \xHH, so that nothing typed into a line can end it or reach the terminal. Two
// words that begin alike are written alike as far as they agree, but for such a run.
std::string writtenAsWord(std::string_view word);

}  // namespace pelm_tools::internal

#endif  // SHELL_CONSOLE_GRAMMAR_H_
