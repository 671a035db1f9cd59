// The console's one grammar, by tables: the trimmed line, the words of an argument, the word
// that completion completes, and candidates written so that they split back to themselves.
#include "console/grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pelm_tools/console.h"
#include "printable.h"

namespace {

using pelm_tools::internal::argumentsOf;
using testsupport::printable;

// The words are copied into strings of their own, so the list outlives the parsed arguments and
// compares directly with a table's column. An ArgumentError passes through to the caller.
std::vector<std::string> wordsOf(std::string_view argument) {
  const pelm_tools::Arguments words = argumentsOf(argument);
  return {words.begin(), words.end()};
}

// A blank after a lone backslash belongs to the word and stays. After two backslashes, which are
// one escaped backslash, the blank is a plain one and goes.
TEST(GrammarTest, TrimmingKeepsAnEscapedBlankAtTheEnd) {
  const struct {
    std::string_view line;
    std::string_view trimmed;
  } cases[] = {
      {"  say a  ", "say a"},      {"\tlist\t", "list"}, {"say a\\ ", "say a\\ "},
      {"say a\\\\ ", "say a\\\\"}, {"   ", ""},          {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pelm_tools::internal::trimmed(c.line), c.trimmed) << printable(c.line);
  }
}

// Quotes make a word even when they hold nothing: `a ''` is two words, the second empty. Escapes
// that mean nothing, such as `\d` in double quotes or `\x` without digits in `$'...'`, keep their
// backslash.
TEST(GrammarTest, ArgumentsSplitAsAShellSplitsThem) {
  const struct {
    std::string_view argument;
    std::vector<std::string> words;
  } cases[] = {
      {"set \"my key\" 'a value'", {"set", "my key", "a value"}},
      {"a\\ b \"\"", {"a b", ""}},
      {"a ''", {"a", ""}},
      {"'x\\' y", {"x\\", "y"}},  // a backslash is literal inside single quotes
      {"\"a \\\"b\\\" \\\\c \\d\"", {"a \"b\" \\c \\d"}},
      {"a\tb", {"a", "b"}},
      {"end\\", {"end\\"}},
      {"$'a\\nb' $'\\x41\\101' $'it\\'s' $''", {"a\nb", "AA", "it's", ""}},
      {"$'\\e\\t\\r\\\\\\q\\x'", {"\x1b\t\r\\\\q\\x"}},
      {"$ a$b $x", {"$", "a$b", "$x"}},
      {"key$'\\n'quit", {"key\nquit"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wordsOf(c.argument), c.words) << printable(c.argument);
  }
}

// The message quotes the argument from the quote left open, not from its start: `a 'b` reports
// `'b`.
TEST(GrammarTest, AnUnterminatedQuoteIsAnArgumentError) {
  const struct {
    std::string_view argument;
    std::string what;
  } cases[] = {
      {"a 'b", "unterminated ' in ''b'"},
      {"\"b\\\"", "unterminated \" in '\"b\\\"'"},
      {"$'b\\'", "unterminated $' in '$'b\\''"},
  };
  for (const auto& c : cases) {
    try {
      argumentsOf(c.argument);
      // Reached only when the call above did not throw; the loop still goes on to the next case.
      ADD_FAILURE() << "no error for " << printable(c.argument);
    } catch (const pelm_tools::ArgumentError& error) {
      EXPECT_EQ(error.what(), c.what);
    }
  }
}

// Starts are byte offsets: in `a 'b c' d` the blank at 4 is quoted and the one at 7 is not, so the
// word starts at 8. After a final blank the start is the argument's length, an empty word.
TEST(GrammarTest, TheLastWordStartsAfterTheLastBlankOutsideQuotes) {
  // Expected where a quote is still open at the end.
  constexpr std::size_t kOpen = std::string_view::npos;
  const struct {
    std::string_view argument;
    std::size_t start;
  } cases[] = {
      {"", 0},         {"a b", 2},         {"a 'b c' d", 8},  {"a\\ b", 0},
      {"a\tb", 2},     {"'x\\' al", 5},    {"$'a\\'b' c", 8}, {"a 'b c", kOpen},
      {"\"al", kOpen}, {"\"a\\\"", kOpen}, {"$'a\\'", kOpen}, {"a ", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pelm_tools::internal::lastWordStart(c.argument), c.start) << printable(c.argument);
  }
}

TEST(GrammarTest, CandidatesAreWrittenAsTextThatSplitsBackToThem) {
  const struct {
    std::string_view word;
    std::string written;
  } cases[] = {
      {"alpha", "alpha"},
      {"my key", "my\\ key"},
      {"it's", "it\\'s"},
      {"back\\slash", "back\\\\slash"},
      {"say \"hi\"", "say\\ \\\"hi\\\""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"key\nquit", "key$'\\n'quit"},
      {"a\tb", "a$'\\t'b"},
      {"\x1b]0;title\x07", "$'\\x1b']0;title$'\\x07'"},
      {"csi\xc2\x9b", "csi$'\\xc2\\x9b'"},
      {"x\xff", "x$'\\xff'"},
      {"\r\n", "$'\\r\\n'"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(printable(c.word));
    const std::string written = pelm_tools::internal::writtenAsWord(c.word);
    EXPECT_EQ(printable(written), printable(c.written));
    for (const char byte : written) {
      // Without the cast, bytes such as 0xc3 would be negative where char is signed, and would
      // count as control bytes.
      ASSERT_FALSE(static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f) << "typed as it is";
    }
    // The empty word is written as no text at all, without quotes, so it is not split back.
    if (!c.word.empty()) {
      EXPECT_EQ(wordsOf(written), std::vector<std::string>{std::string(c.word)});
    }
  }
}

}  // namespace
