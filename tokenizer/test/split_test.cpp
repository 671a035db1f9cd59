/*
 * Checks that splitting a text lazily on a byte, a string or a set of bytes gives the right
 * pieces, with and without skipEmpty and limit. A table fixes the expected pieces for small cases,
 * a second test uses the iterators with standard containers and algorithms, and the last two
 * compare against a separate reference splitter. Ranges and their pieces are views, so each test
 * keeps the text alive in a named string for as long as it walks them.
 */
#include "pelm_tools/split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "test/split_reference.h"

namespace {

using pelm_tools::anyOf;
using pelm_tools::split;
using tokenizer_test::referencePieces;
using tokenizer_test::SplitKind;

// Copies each view into a string of its own, so that results compare by content with the expected
// vectors and gtest can print them.
std::vector<std::string> piecesOf(const pelm_tools::Split& range) {
  std::vector<std::string> pieces;
  for (std::string_view piece : range) {
    pieces.emplace_back(piece);
  }
  return pieces;
}

TEST(SplitTest, PiecesOfEachDelimiterKindAndSetting) {
  // The texts live in the table, and each range is built over its own row's text below.
  struct Row {
    const char* name;
    std::string text;
    // A plain function pointer is enough because the lambdas capture nothing; the text reaches
    // them only as the argument.
    pelm_tools::Split (*range)(std::string_view text);
    std::vector<std::string> pieces;
  };
  // The limit counts cuts, not pieces: limit(1) on "a,b,c" cuts once and leaves "b,c" whole. Cuts
  // that yield empty pieces use it up even when those pieces are skipped, so ",,a,b" with limit(2)
  // spends both cuts on the leading commas and leaves "a,b", in whichever order the settings are
  // chained. Matches do not overlap: in "a---b" the match at offset 1 ends at 3, so the next piece
  // starts with the remaining dash. The NUL row passes its length because a string built from the
  // bare literal would stop at the first NUL.
  const Row rows[] = {
      {"one byte", "a,b,c", [](std::string_view t) { return split(t, ','); }, {"a", "b", "c"}},
      {"leading, side by side and trailing",
       ",a,,b,",
       [](std::string_view t) { return split(t, ','); },
       {"", "a", "", "b", ""}},
      {"no delimiter: one piece", "abc", [](std::string_view t) { return split(t, ','); }, {"abc"}},
      {"empty text: one empty piece", "", [](std::string_view t) { return split(t, ','); }, {""}},
      {"only the delimiter", ",", [](std::string_view t) { return split(t, ','); }, {"", ""}},
      {"empty delimiter never occurs",
       "a b",
       [](std::string_view t) { return split(t, ""); },
       {"a b"}},
      {"one-byte string", "a b", [](std::string_view t) { return split(t, " "); }, {"a", "b"}},
      {"longer delimiter",
       "x; y;z",
       [](std::string_view t) { return split(t, "; "); },
       {"x", "y;z"}},
      {"longer delimiter stepped over whole from the left",
       "a---b",
       [](std::string_view t) { return split(t, "--"); },
       {"a", "-b"}},
      {"overlapping occurrences",
       "aaaa",
       [](std::string_view t) { return split(t, "aa"); },
       {"", "", ""}},
      {"longer delimiter at both ends",
       "--a--",
       [](std::string_view t) { return split(t, "--"); },
       {"", "a", ""}},
      {"any of several bytes",
       "a, b;c",
       [](std::string_view t) { return split(t, anyOf(",; ")); },
       {"a", "", "b", "c"}},
      {"any of one byte",
       "a;b",
       [](std::string_view t) { return split(t, anyOf(";")); },
       {"a", "b"}},
      {"any of none never occurs",
       "a;b",
       [](std::string_view t) { return split(t, anyOf("")); },
       {"a;b"}},
      {"NUL bytes",
       std::string("a\0b\0", 4),
       [](std::string_view t) { return split(t, '\0'); },
       {"a", "b", ""}},
      {"skipEmpty",
       ",a,,b,",
       [](std::string_view t) { return split(t, ',').skipEmpty(); },
       {"a", "b"}},
      {"skipEmpty of nothing but delimiters",
       ",,,",
       [](std::string_view t) { return split(t, ',').skipEmpty(); },
       {}},
      {"skipEmpty of the empty text",
       "",
       [](std::string_view t) { return split(t, ',').skipEmpty(); },
       {}},
      {"limit(0): the whole text",
       "a,b,c",
       [](std::string_view t) { return split(t, ',').limit(0); },
       {"a,b,c"}},
      {"limit(1)",
       "a,b,c",
       [](std::string_view t) { return split(t, ',').limit(1); },
       {"a", "b,c"}},
      {"limit(2)",
       "a,b,c",
       [](std::string_view t) { return split(t, ',').limit(2); },
       {"a", "b", "c"}},
      {"limit(3), more than there are",
       "a,b,c",
       [](std::string_view t) { return split(t, ',').limit(3); },
       {"a", "b", "c"}},
      {"limit on a longer delimiter",
       "a--b--c",
       [](std::string_view t) { return split(t, "--").limit(1); },
       {"a", "b--c"}},
      {"limit on any of several",
       "a b,c",
       [](std::string_view t) { return split(t, anyOf(" ,")).limit(1); },
       {"a", "b,c"}},
      {"empty pieces count towards the limit",
       ",,a,b",
       [](std::string_view t) { return split(t, ',').skipEmpty().limit(2); },
       {"a,b"}},
      {"chained the other way",
       ",,a,b",
       [](std::string_view t) { return split(t, ',').limit(2).skipEmpty(); },
       {"a,b"}},
      {"a long piece between short ones",
       "a," + std::string(300, 'x') + ",b,c",
       [](std::string_view t) { return split(t, ','); },
       {"a", std::string(300, 'x'), "b", "c"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const pelm_tools::Split range = row.range(row.text);
    EXPECT_EQ(piecesOf(range), row.pieces);
    // Every piece is a view into the text, in order.
    const char* from = row.text.data();
    for (std::string_view piece : range) {
      // Pieces may leave gaps, where delimiters or skipped pieces lay, but may not step back.
      // Empty pieces are held to this too, so they must point into the text rather than be null
      // views.
      EXPECT_GE(piece.data(), from);
      EXPECT_LE(piece.data() + piece.size(), row.text.data() + row.text.size());
      from = piece.data() + piece.size();
    }
    // Compares addresses, not contents: a range over a copy of the text would fail here.
    EXPECT_EQ(range.text().data(), row.text.data());
  }
}

TEST(SplitTest, WorksWithContainersAndAlgorithms) {
  // The vector constructors and std algorithms used below take a pair of iterators of one type, so
  // end() may not be a separate sentinel type.
  static_assert(std::is_same_v<decltype(split("", ',').begin()), decltype(split("", ',').end())>);
  // Testing for a base lets the iterator grow stronger than forward without breaking this check.
  static_assert(
      std::is_base_of_v<std::forward_iterator_tag,
                        std::iterator_traits<pelm_tools::Split::iterator>::iterator_category>);
  const std::string text = "red,green,,blue";
  const auto fields = split(text, ',');
  EXPECT_EQ(std::distance(fields.begin(), fields.end()), 4);
  const std::vector<std::string> copies(fields.begin(), fields.end());
  EXPECT_EQ(copies, (std::vector<std::string>{"red", "green", "", "blue"}));
  const std::vector<std::string_view> views(fields.begin(), fields.end());
  // "blue" starts at offset 11, after "red," (4 bytes), "green," (6) and the comma that closes the
  // empty piece.
  EXPECT_EQ(views[3].data(), text.data() + 11);
  EXPECT_EQ(std::count(fields.begin(), fields.end(), ""), 1);
  EXPECT_EQ(*std::find(fields.begin(), fields.end(), "blue"), "blue");

  // Forward: a copy of an iterator walks on by itself, and the range walks afresh each time.
  auto first = fields.begin();
  auto second = first;
  ++second;
  EXPECT_EQ(*first, "red");
  EXPECT_EQ(*second, "green");
  EXPECT_EQ(first->size(), 3U);
  // Post-increment yields the old position, still "red", while first itself moves on to "green"
  // and so meets second.
  EXPECT_EQ(*first++, "red");
  EXPECT_EQ(first, second);
  EXPECT_NE(first, fields.begin());
  EXPECT_EQ(fields.begin(), fields.begin());
  // A default-constructed iterator belongs to no range, yet has to compare equal to the end of
  // this one.
  EXPECT_EQ(pelm_tools::Split::iterator(), fields.end());

  // An iterator outlives the range it came from.
  auto kept = split(text, ',').skipEmpty().begin();
  // The temporary range is gone by now, but text is still alive, which the views need. From "red",
  // two steps reach "green" and then "blue", as the empty piece is passed over.
  EXPECT_EQ(*++ ++kept, "blue");
}

// Last pieces of every length around the 64-byte blocks that the scan looks at, after a
// delimiter near a block's start or end: each split as the reference splits it.
TEST(SplitTest, LastPiecesAroundABlocksLengthSplitAsTheReference) {
  for (const std::string& before : {std::string(","), std::string("a,"), std::string(63, ',')}) {
    // After one comma these lengths give texts of 61 to 131 bytes, crossing both 64 and 128; after
    // 63 commas the last piece starts at offset 63, the final byte of the first block.
    for (std::size_t last = 60; last <= 130; ++last) {
      const std::string text = before + std::string(last, 'x');
      SCOPED_TRACE(std::to_string(before.size()) + " bytes, then " + std::to_string(last));
      ASSERT_EQ(piecesOf(split(text, ',')),
                referencePieces(text, SplitKind::byte, ",", false, std::size_t(-1)));
      ASSERT_EQ(piecesOf(split(text, ',').skipEmpty()),
                referencePieces(text, SplitKind::byte, ",", true, std::size_t(-1)));
    }
  }
}

TEST(SplitTest, RandomTextsSplitAsTheReference) {
  // The fixed seed makes every run draw the same cases, so a failure can be repeated. Adding or
  // reordering draws changes all the cases after it.
  std::mt19937 random(2027);
  // Few letters, so that delimiters come often, side by side and overlapping.
  const std::string letters = "ab,; ";
  for (unsigned round = 0; round < 3000; ++round) {
    // Short texts, and some over several 64-byte blocks with long stretches.
    const std::size_t size = round % 10 == 0 ? random() % 700 : random() % 40;
    std::string text;
    const std::size_t stretch = round % 3 == 0 ? 1 + random() % 150 : 1;
    // Whole stretches are appended, so the text may end up longer than size, by at most stretch -
    // 1 bytes. A size of 0 leaves it empty.
    while (text.size() < size) {
      text.append(stretch, letters[random() % letters.size()]);
    }
    const SplitKind kind = static_cast<SplitKind>(round % 3);
    std::string delimiter;
    // Draws zero to three letters, so the delimiter can be empty, which must never match, or
    // repeat a letter, as in "aa", which can overlap itself.
    for (std::size_t n = random() % 4; n > 0; --n) {
      delimiter += letters[random() % letters.size()];
    }
    const bool skipEmpty = random() % 2 == 0;
    // About a third of the rounds get a limit of 0 to 3. The largest size_t stands for no limit,
    // and in that case limit() is not called at all.
    const std::size_t limit = random() % 3 == 0 ? random() % 4 : std::size_t(-1);
    pelm_tools::Split range = kind == SplitKind::byte ? split(text, letters[round % letters.size()])
                              : kind == SplitKind::string ? split(text, delimiter)
                                                          : split(text, anyOf(delimiter));
    // The reference takes its delimiter as a string for every kind, so a single byte is wrapped to
    // match the one split above.
    const std::string used =
        kind == SplitKind::byte ? std::string(1, letters[round % letters.size()]) : delimiter;
    if (skipEmpty) {
      range = range.skipEmpty();
    }
    if (limit != std::size_t(-1)) {
      range = range.limit(limit);
    }
    ASSERT_EQ(piecesOf(range), referencePieces(text, kind, used, skipEmpty, limit))
        << "text '" << text << "', delimiter '" << used << "', kind " << static_cast<int>(kind)
        << (skipEmpty ? ", skipEmpty" : "") << ", limit " << limit;
  }
}

}  // namespace
