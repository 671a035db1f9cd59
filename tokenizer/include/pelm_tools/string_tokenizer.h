#ifndef PELM_TOOLS_STRING_TOKENIZER_H_
#define PELM_TOOLS_STRING_TOKENIZER_H_

#if __cplusplus < 201703L
#error "pelm tools: <pelm_tools/string_tokenizer.h> needs C++17 or later (-std=c++17)"
#else

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

// StringTokenizer hands out, one at a time, the pieces (tokens) of a text that lie between
// occurrences of a delimiter, and counts the tokens still to come without consuming them.
//
// Every piece is a token, empty ones included, so a text with k delimiters (k >= 1) yields
// k + 1 tokens:
//
//   "a b c",  " "   -> "a", "b", "c"
//   " a  b ", " "   -> "", "a", "", "b", ""
//   "a--b",   "--"  -> "a", "b"      a longer delimiter is searched for and stepped over whole
//   "abc",    " "   -> no tokens: hasMoreTokens() is false at once and countTokens() is 0,
//                      yet nextToken() returns "abc"
//   "a b",    ""    -> the empty delimiter never occurs: as for "abc" above
//
// The caller's loop is `while (t.hasMoreTokens()) use(t.nextToken());`. hasMoreTokens() turns
// false only when nextToken() finds no delimiter left, and so stays true after the next-to-last
// token. Once the last token has been handed out, each further nextToken() returns it again.
//
// Trace: construction writes the whole text and "\n" to the trace stream, and every
// countTokens() writes the text not yet consumed and "\n". Nothing else is written; nothing is
// flushed. The trace stream is std::cout unless the constructor is given another one, or
// nullptr for no trace at all:
//
//   StringTokenizer quiet("a b", " ", nullptr);   // writes nothing, ever
//   std::ostringstream log;
//   StringTokenizer logged("a b", " ", &log);     // log holds "a b\n"
//
// Ownership: the tokenizer keeps its own copies of the text and the delimiter. It keeps
// its place by pointing into its own copy of the text, so a tokenizer can be neither copied nor
// moved. A trace stream is not owned and must outlive the tokenizer.
//
// Everything is declared in namespace pelm_tools; StringTokenizer is also declared in the global
// namespace unless PELM_TOOLS_NO_GLOBAL_NAMES is defined before this header is included.
namespace pelm_tools {

namespace internal {
struct ScanPath;
void useScanPath(const ScanPath& path);
}  // namespace internal

class StringTokenizer {
 public:
  // Traces to std::cout.
  StringTokenizer(std::string givenText, std::string givenDelimiter);
  // Traces to *trace, or nowhere for nullptr.
  StringTokenizer(std::string text, std::string delimiter, std::ostream* trace);

  StringTokenizer(const StringTokenizer&) = delete;
  StringTokenizer& operator=(const StringTokenizer&) = delete;

  // Whether the caller's loop should take another token. No output.
  //
  // The result is `moreTokens`: a delimiter scanned ahead has a token after it, so `ahead` is 0
  // whenever `moreTokens` is false. Testing `ahead` first lets the compiler join this test with
  // nextToken()'s own, so that a token from the scanned block costs the caller's loop one test
  // rather than two.
  bool hasMoreTokens() const { return ahead != 0 || moreTokens; }

  // The piece of the unconsumed text before the next delimiter, which is then stepped over.
  // With no delimiter left: all of the unconsumed text, which stays as it is, and
  // hasMoreTokens() turns false. No output.
  std::string nextToken();

  // How many nextToken() calls the caller's loop would still make: 0 once hasMoreTokens() is
  // false, otherwise the delimiters left plus one. Writes the unconsumed text and "\n", and
  // changes nothing else. Saturates at INT_MAX for texts with more tokens than an int holds.
  int countTokens();

 private:
  // The bytes that one scan ahead looks at.
  static constexpr std::size_t kBlock = 64;
  // The block scanned ahead for a one-byte delimiter: bit i set where block[i] is `byte`, for
  // the kBlock bytes at `block`. The one call that nextToken() makes for every kBlock bytes of
  // short tokens, straight to the widest path that the processor runs: the pointer starts at a
  // function that chooses the path, stores it here and scans with it.
  using BlockScan = std::uint64_t (*)(const char* block, char byte);
  static std::atomic<BlockScan> scanAhead;
  friend void internal::useScanPath(const internal::ScanPath& path);  // sets scanAhead

  // nextToken() where the scan ahead found nothing: fewer than kBlock bytes left, a token
  // longer than that (whose first kBlock bytes nextToken() has scanned already), or a delimiter
  // that is not one byte.
  std::string nextTokenFromScan();

  // The position of the lowest bit set in `bits`, which is not 0.
  static unsigned lowestBit(std::uint64_t bits);

  // The longest token that a libstdc++ std::string holds in itself, without an allocation.
  static constexpr std::size_t kShortToken = 15;

  // The last token: all of the unconsumed text; hasMoreTokens() turns false.
  std::string lastToken();

  // Where the unconsumed text starts.
  const char* next() const { return block + offset; }
  // How many bytes of `text` lie from `at`, a place in it, to its end.
  std::size_t bytesFrom(const char* at) const {
    return text.size() - static_cast<std::size_t>(at - text.data());
  }
  // The unconsumed text: from next() to the end of `text`.
  std::string_view remaining() const;

  // Position of the first delimiter in `in`, or npos. The empty delimiter is never found.
  std::size_t findDelimiter(std::string_view in) const;

  const std::string text;
  const std::string delimiter;
  std::ostream* const trace;  // nullptr: no trace
  // The unconsumed text starts `offset` bytes past `block`: the block that the last scan for a
  // one-byte delimiter looked at, or where the text or the last step over a longer delimiter
  // left it. The delimiters of that block not yet stepped over are the bits set in `ahead`: bit
  // i where block[i] is the delimiter; 0 when none is known, and the next scan starts at
  // next(). Stepping over one clears the lowest bit and sets `offset` past it, so that a token
  // moves neither `block` nor anything that the next token's end waits on.
  const char* block;
  std::uint64_t ahead = 0;
  bool moreTokens;
  // At most kBlock. It fits where `moreTokens` leaves room, so that the class keeps the size
  // that programs built against earlier versions of this header know, with `moreTokens` where
  // their inline hasMoreTokens() reads it.
  std::uint32_t offset = 0;
};

// The hot calls live here so that a caller's token loop inlines them; g++ would otherwise call
// nextToken() out of line from a file with more than one token loop.
#if defined(__GNUC__)
#define PELM_TOOLS_TOKENIZER_INLINE __attribute__((always_inline)) inline
#else
#define PELM_TOOLS_TOKENIZER_INLINE inline
#endif

inline unsigned StringTokenizer::lowestBit(std::uint64_t bits) {
#if defined(__GNUC__)
  return static_cast<unsigned>(__builtin_ctzll(bits));
#else
  unsigned position = 0;
  while ((bits >> position & 1U) == 0) {
    ++position;
  }
  return position;
#endif
}

PELM_TOOLS_TOKENIZER_INLINE std::string StringTokenizer::nextToken() {
  if (ahead == 0 && delimiter.size() == 1 && bytesFrom(next()) >= kBlock) {
    block = next();
    offset = 0;
    ahead = scanAhead.load(std::memory_order_relaxed)(block, delimiter.front());
  }
  if (ahead != 0) {
    // The next delimiter was found by a scan ahead: one byte, at the lowest bit set.
    const char* start = next();
    const unsigned position = lowestBit(ahead);
    offset = position + 1;
    ahead &= ahead - 1;
#if defined(__clang__) && defined(__GLIBCXX__)
    // clang builds a string of a constant length in line, as a few fixed moves, where the
    // C library's copy of `length` bytes branches on the length and mispredicts for words of
    // varying lengths. So a short token takes kShortToken bytes from its start, where the text
    // has them, and is cut to its length. g++ calls the same construction out of line from a
    // file that builds strings elsewhere too, which would cost more than it saves.
    const auto length = static_cast<std::size_t>(block + position - start);
    if (length <= kShortToken && bytesFrom(start) >= kShortToken) {
      std::string token(start, kShortToken);
      token.resize(length);
      return token;
    }
#endif
    return std::string(start, block + position);  // built in place: no copy of the token
  }
  return nextTokenFromScan();
}

}  // namespace pelm_tools

#undef PELM_TOOLS_TOKENIZER_INLINE

#if !defined(PELM_TOOLS_NO_GLOBAL_NAMES)
using pelm_tools::StringTokenizer;
#endif

#endif  // C++17
#endif  // PELM_TOOLS_STRING_TOKENIZER_H_
