#ifndef PELM_TOOLS_STRING_TOKENIZER_H_
#define PELM_TOOLS_STRING_TOKENIZER_H_

#if __cplusplus < 201703L
#error "pelm tools: <pelm_tools/string_tokenizer.h> needs C++17 or later (-std=c++17)"
#else

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Ownership: the tokenizer keeps its own copies of the text and the delimiter. `remaining`
// views the unconsumed tail of its own `text`, so a tokenizer can be neither copied nor moved.
// A trace stream is not owned and must outlive the tokenizer.
//
// Everything is declared in namespace pelm_tools; StringTokenizer is also declared in the global
// namespace unless PELM_TOOLS_NO_GLOBAL_NAMES is defined before this header is included.
namespace pelm_tools {

class StringTokenizer {
 public:
  // Traces to std::cout.
  StringTokenizer(std::string givenText, std::string givenDelimiter);
  // Traces to *trace, or nowhere for nullptr.
  StringTokenizer(std::string text, std::string delimiter, std::ostream* trace);

  StringTokenizer(const StringTokenizer&) = delete;
  StringTokenizer& operator=(const StringTokenizer&) = delete;

  // Whether the caller's loop should take another token. No output.
  bool hasMoreTokens() const { return moreTokens; }

  // The piece of the unconsumed text before the next delimiter, which is then stepped over.
  // With no delimiter left: all of the unconsumed text, which stays as it is, and
  // hasMoreTokens() turns false. No output.
  std::string nextToken();

  // How many nextToken() calls the caller's loop would still make: 0 once hasMoreTokens() is
  // false, otherwise the delimiters left plus one. Writes the unconsumed text and "\n", and
  // changes nothing else. Saturates at INT_MAX for texts with more tokens than an int holds.
  int countTokens();

 private:
  // The last token: all of the unconsumed text; hasMoreTokens() turns false. The rare end of a
  // pass, kept out of line so that nextToken() stays small enough to inline in every loop.
  std::string lastToken();

  // Position of the first delimiter in `in`, or npos. The empty delimiter is never found.
  std::size_t findDelimiter(std::string_view in) const;

  // Position of the first `byte` in `in`, or npos: the one-byte delimiter's fast path.
  static std::size_t findByte(std::string_view in, char byte);

  const std::string text;
  const std::string delimiter;
  std::ostream* const trace;   // nullptr: no trace
  std::string_view remaining;  // always a tail of `text`
  bool moreTokens;
};

// The hot calls live here so that a caller's token loop inlines them; g++ would otherwise call
// nextToken() out of line from a file with more than one token loop.
#if defined(__GNUC__)
#define PELM_TOOLS_TOKENIZER_INLINE __attribute__((always_inline)) inline
#else
#define PELM_TOOLS_TOKENIZER_INLINE inline
#endif

inline std::size_t StringTokenizer::findDelimiter(std::string_view in) const {
  switch (delimiter.size()) {
    case 0:
      return std::string_view::npos;
    case 1:
      return findByte(in, delimiter.front());
    default:
      return in.find(delimiter);
  }
}

inline std::size_t StringTokenizer::findByte(std::string_view in, char byte) {
#if defined(__SSE2__)
  // Most tokens are short: one 16-byte compare finds their end without a call into memchr,
  // which then searches only past those 16 bytes.
  constexpr std::size_t kBlock = sizeof(__m128i);
  if (in.size() >= kBlock) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data()));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(byte)));
    if (hits != 0) {
      return static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
    return in.find(byte, kBlock);
  }
#endif
  return in.find(byte);
}

PELM_TOOLS_TOKENIZER_INLINE std::string StringTokenizer::nextToken() {
  const std::size_t position = findDelimiter(remaining);
  if (position == std::string_view::npos) {
    return lastToken();
  }
  const std::string_view token = remaining.substr(0, position);
  remaining.remove_prefix(position + delimiter.size());
  return std::string(token);  // both returns build in place: no copy of the token
}

}  // namespace pelm_tools

#undef PELM_TOOLS_TOKENIZER_INLINE

#if !defined(PELM_TOOLS_NO_GLOBAL_NAMES)
using pelm_tools::StringTokenizer;
#endif

#endif  // C++17
#endif  // PELM_TOOLS_STRING_TOKENIZER_H_
