/*
 * Checks a tokenizer that splits text at a delimiter and writes trace lines to a stream, by
 * default std::cout. The tests swap the buffer behind std::cout for one in memory, so they can
 * compare the trace as well as the tokens and counts. A table of texts and delimiters is driven
 * through one shared loop, which tracks the text still unconsumed and predicts the next trace line
 * from it. Further tests cover repeated counting and a trace sent to another stream or to none.
 */
#include "pelm_tools/string_tokenizer.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Collects what std::cout receives while it lives: the tokenizer's trace.
class TraceCapture {
 public:
  // Reads buffer_, so buffer_ has to stay declared before saved_: members are initialised in
  // declaration order.
  TraceCapture() : saved_(std::cout.rdbuf(buffer_.rdbuf())) {}
  // Puts the old buffer back before buffer_ is destroyed; otherwise std::cout would keep a
  // dangling pointer.
  ~TraceCapture() { std::cout.rdbuf(saved_); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // The trace written since the last call.
  std::string take() {
    std::string written = buffer_.str();
    buffer_.str("");
    return written;
  }

 private:
  std::ostringstream buffer_;
  std::streambuf* saved_;
};

TEST(StringTokenizerTest, ConstructionWritesTheTextLineOnly) {
  for (const std::string text : {"hello world", "", "no-delimiter", " edge "}) {
    SCOPED_TRACE("text '" + text + "'");
    TraceCapture trace;
    StringTokenizer tokenizer(text, " ");
    EXPECT_EQ(trace.take(), text + "\n");
  }
}

struct PassCase {
  const char* name;
  std::string text;
  std::string delimiter;
  std::vector<std::string> tokens;  // what the caller's hasMoreTokens()/nextToken() loop gets
  std::string last;                 // what nextToken() keeps returning once exhausted
};

// Drives a full pass the way callers do and checks, before every token, that countTokens()
// counts exactly the tokens still to come and traces the unconsumed text.
TEST(StringTokenizerTest, CountMatchesTokensLeftThroughoutAPass) {
  // Without a delimiter in the text, the loop gets no tokens, yet nextToken() still returns the
  // whole text: "abc" gives {} and then "abc". Matches don't overlap, so "aaa" split at "aa" gives
  // "" and "a". The NUL cases pass explicit lengths because a plain literal would end at its first
  // NUL.
  const PassCase cases[] = {
      {"single spaces", "a b c", " ", {"a", "b", "c"}, "c"},
      {"side by side, leading and trailing", " a  b ", " ", {"", "a", "", "b", ""}, ""},
      {"only a delimiter", " ", " ", {"", ""}, ""},
      {"no delimiter", "abc", " ", {}, "abc"},
      {"empty text", "", " ", {}, ""},
      {"multi-byte delimiter", "a--b----c--", "--", {"a", "b", "", "c", ""}, ""},
      {"overlapping multi-byte delimiter", "aaa", "aa", {"", "a"}, "a"},
      {"multi-byte delimiter absent", "a-b", "--", {}, "a-b"},
      {"empty delimiter", "a b", "", {}, "a b"},
      {"newline delimiter", "x\ny\n", "\n", {"x", "y", ""}, ""},
      {"tokens longer than 16 bytes",
       std::string(20, 'a') + " " + std::string(16, 'b') + "  c",
       " ",
       {std::string(20, 'a'), std::string(16, 'b'), "", "c"},
       "c"},
      {"several delimiters within the first 16 bytes of a longer text",
       "a bc d  ef ghij klmnopqrstuvwxyz",
       " ",
       {"a", "bc", "d", "", "ef", "ghij", "klmnopqrstuvwxyz"},
       "klmnopqrstuvwxyz"},
      {"embedded NUL bytes",
       std::string("a\0b c\0", 6),
       " ",
       {std::string("a\0b", 3), std::string("c\0", 2)},
       std::string("c\0", 2)},
      {"delimiter at byte 15, then 16",
       "0123456789abcde 0123456789abcdef x",
       " ",
       {"0123456789abcde", "0123456789abcdef", "x"},
       "x"},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    TraceCapture trace;
    StringTokenizer tokenizer(c.text, c.delimiter);
    // Drops the line written by construction, so the first check in the loop sees only what
    // countTokens() wrote.
    trace.take();

    std::vector<std::string> got;
    std::string unconsumed = c.text;
    // The size bound lets at most one surplus token through, so a tokenizer that never finishes
    // fails the comparison below instead of hanging the test.
    while (tokenizer.hasMoreTokens() && got.size() <= c.tokens.size()) {
      EXPECT_EQ(tokenizer.countTokens(), static_cast<int>(c.tokens.size() - got.size()));
      EXPECT_EQ(trace.take(), unconsumed + "\n");
      got.push_back(tokenizer.nextToken());
      if (got.size() < c.tokens.size()) {
        // Removes the token and the delimiter after it: "a--b----c--" becomes "b----c--" once "a"
        // is taken. The last token has no delimiter behind it, hence the guard.
        unconsumed.erase(0, got.back().size() + c.delimiter.size());
      }
    }
    EXPECT_EQ(got, c.tokens);

    // Exhausted: nothing left to count, and the last token over and over.
    EXPECT_FALSE(tokenizer.hasMoreTokens());
    EXPECT_EQ(tokenizer.countTokens(), 0);
    // Counting still traces when exhausted: the last token stays as the remaining text, even
    // though the count is 0.
    EXPECT_EQ(trace.take(), c.last + "\n");
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(tokenizer.nextToken(), c.last);
      EXPECT_FALSE(tokenizer.hasMoreTokens());
    }
    EXPECT_EQ(trace.take(), "") << "only construction and counting write";
  }
}

TEST(StringTokenizerTest, CountLeavesStateUnchanged) {
  TraceCapture trace;
  StringTokenizer tokenizer("one two three four", " ");
  EXPECT_EQ(tokenizer.nextToken(), "one");
  trace.take();

  EXPECT_EQ(tokenizer.countTokens(), 3);
  EXPECT_EQ(tokenizer.countTokens(), 3);
  EXPECT_EQ(trace.take(), "two three four\ntwo three four\n");
  EXPECT_TRUE(tokenizer.hasMoreTokens());
  EXPECT_EQ(tokenizer.nextToken(), "two");
  EXPECT_EQ(tokenizer.countTokens(), 2);
}

TEST(StringTokenizerTest, TraceGoesToTheGivenStreamOrNowhere) {
  std::ostringstream log;
  const struct {
    const char* name;
    std::ostream* trace;
    // For "a b c": one line from construction, three from the counts in the loop, and a final "c"
    // from the count after it.
    std::string expected;  // what `log` receives
  } cases[] = {
      {"a stream of the caller's", &log, "a b c\na b c\nb c\nc\nc\n"},
      {"nullptr", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share log, so the first one's trace must be cleared before the nullptr case
    // expects it empty.
    log.str("");
    TraceCapture standardOutput;
    StringTokenizer tokenizer("a b c", " ", c.trace);
    std::vector<std::string> got;
    std::vector<int> counts;
    while (tokenizer.hasMoreTokens()) {
      counts.push_back(tokenizer.countTokens());
      got.push_back(tokenizer.nextToken());
    }
    EXPECT_EQ(tokenizer.countTokens(), 0);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(counts, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(log.str(), c.expected);
    EXPECT_EQ(standardOutput.take(), "") << "nothing goes to std::cout";
  }
}

}  // namespace
