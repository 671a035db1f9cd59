#ifndef PELM_TOOLS_STRING_TOKENIZER_H_
#define PELM_TOOLS_STRING_TOKENIZER_H_

#if __cplusplus < 201703L
#error "pelm tools: <pelm_tools/string_tokenizer.h> needs C++17 or later (-std=c++17)"
#else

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
// To split a text without a trace, into views rather than copies, with range-for, use
// pelm_tools::split() from <pelm_tools/split.h>, which also gives a text without the delimiter
// as one piece.
//
// Everything is declared in namespace pelm_tools; StringTokenizer is also declared in the global
// namespace unless PELM_TOOLS_NO_GLOBAL_NAMES is defined before this header is included.
namespace pelm_tools {

class StringTokenizer {
 public:
  // Traces to std::cout.
  StringTokenizer(std::string text, std::string delimiter);
  // Traces to *trace, or nowhere for nullptr.
  StringTokenizer(std::string text, std::string delimiter, std::ostream* trace);

  StringTokenizer(const StringTokenizer&) = delete;
  StringTokenizer& operator=(const StringTokenizer&) = delete;

  // Whether the caller's loop should take another token. No output.
  bool hasMoreTokens() const;

  // The piece of the unconsumed text before the next delimiter, which is then stepped over.
  // With no delimiter left: all of the unconsumed text, which stays as it is, and
  // hasMoreTokens() turns false. No output.
  std::string nextToken();

  // How many nextToken() calls the caller's loop would still make: 0 once hasMoreTokens() is
  // false, otherwise the delimiters left plus one. Writes the unconsumed text and "\n", and
  // changes nothing else. Saturates at INT_MAX for texts with more tokens than an int holds.
  int countTokens();

 private:
  // What the inline hasMoreTokens() and nextToken() use, defined with them in
  // <pelm_tools/internal/string_tokenizer_inline.h>.
  const char* next() const;
  std::size_t bytesFrom(const char* at) const;
  std::string nextTokenFromScan();
  std::string lastToken();
  std::string_view remaining() const;
  std::size_t findDelimiter(std::string_view in) const;

  const std::string text_;
  const std::string delimiter_;
  std::ostream* const trace_;  // nullptr: no trace
  // The unconsumed text starts `offset_` bytes past `block_`: the block that the last scan for
  // a one-byte delimiter looked at, or where the text or the last step over a longer delimiter
  // left it. The delimiters of that block not yet stepped over are the bits set in `ahead_`:
  // bit i where block_[i] is the delimiter; 0 when none is known, and the next scan starts at
  // next().
  const char* block_;
  std::uint64_t ahead_ = 0;
  bool moreTokens_;
  std::uint32_t offset_ = 0;  // at most one block
};

}  // namespace pelm_tools

#include "pelm_tools/internal/string_tokenizer_inline.h"  // IWYU pragma: export

#if !defined(PELM_TOOLS_NO_GLOBAL_NAMES)
using pelm_tools::StringTokenizer;
#endif

#endif  // C++17
#endif  // PELM_TOOLS_STRING_TOKENIZER_H_
