#ifndef PELM_TOOLS_SPLIT_H_
#define PELM_TOOLS_SPLIT_H_

#if __cplusplus < 201703L
#error "pelm tools: <pelm_tools/split.h> needs C++17 or later (-std=c++17)"
#else

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

// pelm_tools::split(text, delimiter) is the range of the pieces of `text` that lie between
// occurrences of `delimiter`, as std::string_view views into `text`:
//
//   for (std::string_view field : pelm_tools::split(line, ',')) { ... }
//   auto words = pelm_tools::split(line, pelm_tools::anyOf(" \t")).skipEmpty();
//   std::vector<std::string> copies(words.begin(), words.end());
//   auto fields = pelm_tools::split(line, "; ");  // a longer delimiter
//
// The delimiter is a char, a std::string_view (a string literal or std::string converts to
// it), or anyOf(characters): any one of those bytes. Every piece counts, empty ones included,
// so k occurrences give k + 1 pieces:
//
//   "a,b,c"   ','           -> "a", "b", "c"
//   ",a,,b,"  ','           -> "", "a", "", "b", ""
//   "abc"     ','           -> "abc"          a text without the delimiter is one piece
//   ""        ','           -> ""             so is the empty text
//   "a b"     ""            -> "a b"          the empty delimiter (or anyOf("")) never occurs
//   "a---b"   "--"          -> "a", "-b"      a longer delimiter is stepped over whole, from
//                                             the left
//   "a, b;c"  anyOf(",; ")  -> "a", "", "b", "c"
//
// Two settings return another range of the same type, and can be chained in either order:
//
//   .skipEmpty()  leaves out the empty pieces: ",a,,b," on ',' gives "a", "b".
//   .limit(n)     splits at the first n occurrences only; the last piece is the rest of the
//                 text, delimiters and all: "a,b,c" on ',' with limit(1) gives "a", "b,c", and
//                 limit(0) gives the whole text. The splits that give empty pieces count
//                 towards n, also where skipEmpty() leaves those pieces out.
//
// The range and its iterators hold views: `text` must outlive them, and so must the bytes
// that a std::string_view delimiter or anyOf() refers to. A range is cheap to copy; begin()
// and end() have one iterator type, a forward iterator whose value is std::string_view, so
// range-for, std::distance, <algorithm> and container constructors take it. Each begin()
// walks the text afresh. Any number of threads may walk one range at once.
//
// Beside StringTokenizer (<pelm_tools/string_tokenizer.h>): split() writes no trace, copies
// neither the text nor the pieces, and gives a text without the delimiter as one piece, where
// the tokenizer's loop gives no tokens. Use split() to take a text apart; use StringTokenizer
// where its trace and its countTokens() are what the program shows.
namespace pelm_tools {

// Any one byte of `characters` delimits; see split().
struct AnyOf {
  std::string_view characters;
};
constexpr AnyOf anyOf(std::string_view characters) noexcept { return AnyOf{characters}; }

class Split {
 public:
  class iterator;
  using const_iterator = iterator;
  using value_type = std::string_view;

  iterator begin() const;
  iterator end() const;

  // The same pieces without the empty ones.
  Split skipEmpty() const noexcept;
  // At most `splits` splits, counted from the left: at most splits + 1 pieces.
  Split limit(std::size_t splits) const noexcept;

  // The text that the pieces lie in.
  std::string_view text() const noexcept { return text_; }

 private:
  friend Split split(std::string_view text, char delimiter) noexcept;
  friend Split split(std::string_view text, std::string_view delimiter) noexcept;
  friend Split split(std::string_view text, AnyOf delimiter) noexcept;

  // How a delimiter is looked for. A one-byte std::string_view or anyOf() is a byte.
  enum class Kind : std::uint8_t { byte, string, anyOf, never };
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

  Split(std::string_view text, Kind kind, char byte, std::string_view delimiter) noexcept
      : text_(text), delimiter_(delimiter), byte_(byte), kind_(kind) {}

  std::string_view text_;
  std::string_view delimiter_;  // the string, or anyOf()'s characters
  std::size_t splits_ = kNoLimit;
  char byte_;
  Kind kind_;
  bool skipEmpty_ = false;
};

Split split(std::string_view text, char delimiter) noexcept;
Split split(std::string_view text, std::string_view delimiter) noexcept;
Split split(std::string_view text, AnyOf delimiter) noexcept;

// A temporary std::string, as the text or the delimiter, would be gone before the pieces are
// read: split(readLine(), ',') does not compile. Keep the string in a variable first:
//   const std::string line = readLine();
//   for (std::string_view field : pelm_tools::split(line, ',')) { ... }
template <typename Text, typename Delimiter,
          typename = std::enable_if_t<std::is_same_v<std::remove_cv_t<Text>, std::string>>>
Split split(Text&& temporaryText, Delimiter delimiter) = delete;
template <typename Delimiter,
          typename = std::enable_if_t<std::is_same_v<std::remove_cv_t<Delimiter>, std::string>>>
Split split(std::string_view text, Delimiter&& temporaryDelimiter) = delete;

// Every iterator holds what it needs by value, so it outlives the Split it came from (not the
// text). A default-constructed iterator equals end().
class Split::iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::string_view;
  using difference_type = std::ptrdiff_t;
  using pointer = const std::string_view*;
  using reference = const std::string_view&;

  iterator() = default;

  reference operator*() const noexcept { return piece_; }
  pointer operator->() const noexcept { return &piece_; }
  iterator& operator++();
  iterator operator++(int) {
    iterator before = *this;
    ++*this;
    return before;
  }

  // Pieces start at distinct places, so where a piece starts tells two places of one walk
  // apart.
  friend bool operator==(const iterator& a, const iterator& b) noexcept {
    return a.done_ == b.done_ && (a.done_ || a.piece_.data() == b.piece_.data());
  }
  friend bool operator!=(const iterator& a, const iterator& b) noexcept { return !(a == b); }

 private:
  friend class Split;
  explicit iterator(const Split& range);

  // The next piece into `piece_`, empty ones included. Everything it calls takes values, not
  // the iterator, so that a caller's loop may keep the iterator in registers.
  void step();
  // step() for the rest of the text as the last piece.
  void stepToTheEnd();

  std::string_view piece_;
  const char* rest_ = nullptr;  // after the delimiter that ends `piece_`
  const char* end_ = nullptr;
  // For a byte: the block that the last scan looked at, and the delimiters in it after
  // `rest_`, bit i for block_[i]; 0 when none is known.
  const char* block_ = nullptr;
  std::uint64_t ahead_ = 0;
  std::string_view delimiter_;
  std::size_t splitsLeft_ = 0;
  char byte_ = 0;
  Kind kind_ = Kind::never;
  bool skipEmpty_ = false;
  bool last_ = false;  // `piece_` reaches the end of the text
  bool done_ = true;
};

}  // namespace pelm_tools

#include "pelm_tools/internal/split_inline.h"  // IWYU pragma: export

#endif  // C++17
#endif  // PELM_TOOLS_SPLIT_H_
