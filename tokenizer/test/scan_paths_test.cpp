// Each scan path that this processor runs (plain, SSE2, AVX2) gives the tokens and counts of a
// plain std::string_view::find split, and split() its pieces, wherever the delimiters sit around
// the 16-, 32-, 64- and 128-byte boundaries of its compares and blocks.
#include "scan_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "pelm_tools/split.h"
#include "pelm_tools/string_tokenizer.h"

namespace {

using pelm_tools::internal::ScanPath;

// Chooses `path` for the tokenizers of one test, and puts the usual one back after it.
class ChosenPath {
 public:
  explicit ChosenPath(const ScanPath& path) : usual_(pelm_tools::internal::currentScanPath()) {
    pelm_tools::internal::useScanPath(path);
  }
  ~ChosenPath() { pelm_tools::internal::useScanPath(usual_); }
  ChosenPath(const ChosenPath&) = delete;
  ChosenPath& operator=(const ChosenPath&) = delete;

 private:
  const ScanPath& usual_;
};

std::vector<const ScanPath*> paths() {
  const auto available = pelm_tools::internal::availableScanPaths();
  return {available.paths, available.paths + available.size};
}

// The tokens of the caller's loop, split the plain way.
std::vector<std::string> plainSplit(std::string_view text, char delimiter) {
  std::vector<std::string> tokens;
  if (text.find(delimiter) == std::string_view::npos) {
    return tokens;
  }
  for (std::size_t p = text.find(delimiter); p != std::string_view::npos;
       p = text.find(delimiter)) {
    tokens.emplace_back(text.substr(0, p));
    text.remove_prefix(p + 1);
  }
  tokens.emplace_back(text);
  return tokens;
}

// Texts of 'x' with the delimiter ' ' at the given places.
std::string textWith(std::size_t size, const std::vector<std::size_t>& delimiters) {
  std::string text(size, 'x');
  for (const std::size_t at : delimiters) {
    text[at] = ' ';
  }
  return text;
}

std::vector<std::string> boundaryTexts() {
  std::vector<std::string> texts;
  for (const std::size_t boundary :
       {std::size_t{16}, std::size_t{32}, std::size_t{64}, std::size_t{128}}) {
    for (std::size_t at = boundary - 3; at <= boundary + 3; ++at) {
      texts.push_back(textWith(2 * boundary + 5, {at}));             // one, past the boundary
      texts.push_back(textWith(at + 1, {at}));                       // one, at the very end
      texts.push_back(textWith(2 * boundary + 5, {0, at, at + 1}));  // side by side
      texts.push_back(textWith(3 * boundary, {at, at + boundary}));  // a block apart
      texts.push_back(textWith(at, {}));                             // none, of that length
      texts.push_back(std::string(at, ' '));                         // nothing but delimiters
    }
  }
  // Long tokens, past the stretch that the C library's search takes over.
  texts.push_back(textWith(500, {3, 250, 499}));
  texts.push_back(textWith(1000, {}));
  // Every fifth byte, over several blocks.
  std::vector<std::size_t> everyFifth;
  for (std::size_t at = 0; at < 300; at += 5) {
    everyFifth.push_back(at);
  }
  texts.push_back(textWith(300, everyFifth));
  return texts;
}

TEST(ScanPathsTest, EveryPathSplitsAndCountsAsThePlainSplit) {
  const std::vector<std::string> texts = boundaryTexts();
  for (const ScanPath* path : paths()) {
    SCOPED_TRACE(path->name);
    const ChosenPath chosen(*path);
    for (const std::string& text : texts) {
      // The same text at each alignment: its start moves through a block.
      for (std::size_t shift = 0; shift < 3; ++shift) {
        const std::string shifted = std::string(shift, 'y') + text;
        SCOPED_TRACE("'" + shifted + "'");
        const std::vector<std::string> expected = plainSplit(shifted, ' ');
        StringTokenizer tokenizer(shifted, " ", nullptr);
        std::vector<std::string> got;
        while (tokenizer.hasMoreTokens() && got.size() <= expected.size()) {
          ASSERT_EQ(tokenizer.countTokens(), static_cast<int>(expected.size() - got.size()));
          got.push_back(tokenizer.nextToken());
        }
        ASSERT_EQ(got, expected);
        EXPECT_EQ(tokenizer.countTokens(), 0);
        EXPECT_EQ(tokenizer.nextToken(), expected.empty() ? shifted : expected.back());
        const auto pieces = pelm_tools::split(shifted, ' ');
        EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()),
                  expected.empty() ? std::vector<std::string>{shifted} : expected);
      }
    }
  }
}

TEST(ScanPathsTest, EveryPathCountsEveryLengthAndByte) {
  std::string text;
  for (int i = 0; i < 700; ++i) {
    text += static_cast<char>((i * 37 + i / 7) % 256);  // every byte value, unevenly spread
  }
  for (const ScanPath* path : paths()) {
    SCOPED_TRACE(path->name);
    for (std::size_t size = 0; size <= text.size(); size += size < 140 ? 1 : 37) {
      for (const char byte : {'\0', ' ', '\xff', '\x80', 'a'}) {
        EXPECT_EQ(path->count(text.data(), size, byte),
                  static_cast<std::size_t>(std::count(text.data(), text.data() + size, byte)))
            << size << " bytes, byte " << static_cast<int>(static_cast<unsigned char>(byte));
      }
    }
    // Past 255 blocks of every lane holding a match: the lanes' counts must not wrap.
    const std::string spaces(64 * 300 + 7, ' ');
    EXPECT_EQ(path->count(spaces.data(), spaces.size(), ' '), spaces.size());
  }
}

// The tokens of a tokenizer that a static initialiser of this file runs, before main and
// perhaps before the tokenizer library's own: its first scan ahead chooses the path itself. The
// text spans more than two blocks, so that nextToken() scans ahead, first through the choice of
// a path and then through the path chosen.
std::string repeatedWords() {
  std::string text;
  for (int i = 0; i < 50; ++i) {
    text += "ab ";
  }
  return text + "end";
}
const std::vector<std::string> kTokensBeforeMain = [] {
  StringTokenizer tokenizer(repeatedWords(), " ", nullptr);
  std::vector<std::string> tokens;
  while (tokenizer.hasMoreTokens()) {
    tokens.push_back(tokenizer.nextToken());
  }
  return tokens;
}();

TEST(ScanPathsTest, ATokenizerInAStaticInitialiserSplitsAsThePlainSplit) {
  EXPECT_EQ(kTokensBeforeMain, plainSplit(repeatedWords(), ' '));
}

TEST(ScanPathsTest, TheWidestPathIsTheUsualOne) {
  const std::vector<const ScanPath*> available = paths();
  ASSERT_FALSE(available.empty());
  EXPECT_STREQ(available.front()->name, "plain");
  EXPECT_EQ(&pelm_tools::internal::currentScanPath(), available.back());
#if defined(__SSE2__)
  EXPECT_GE(available.size(), 2U) << "SSE2 is there wherever it is compiled in";
#endif
}

}  // namespace
