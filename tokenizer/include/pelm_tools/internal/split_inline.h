/*
 * Cuts a text into views lazily, one step() at a time. The split() overloads reduce the delimiter
 * to a kind, and begin() builds an iterator that already holds its first piece. Each step ends a
 * piece at the next delimiter and moves rest_ past it; a byte is found through a bit mask kept
 * between steps, the other kinds by a fresh search.
 */
#ifndef PELM_TOOLS_INTERNAL_SPLIT_INLINE_H_
#define PELM_TOOLS_INTERNAL_SPLIT_INLINE_H_

// Internal to the tokenizer library: the inline members of pelm_tools::Split and its
// iterator, which a caller's loop inlines. <pelm_tools/split.h> includes this header after the
// classes; include that one, not this.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelm_tools/internal/block_scan.h"

namespace pelm_tools {

inline Split split(std::string_view text, char delimiter) noexcept {
  return Split(text, Split::Kind::byte, delimiter, {});
}

inline Split split(std::string_view text, std::string_view delimiter) noexcept {
  if (delimiter.size() == 1) {
    return Split(text, Split::Kind::byte, delimiter.front(), {});
  }
  // An empty delimiter must not reach find(), which would match at rest_ each time and never
  // advance.
  return Split(text, delimiter.empty() ? Split::Kind::never : Split::Kind::string, 0, delimiter);
}

inline Split split(std::string_view text, AnyOf delimiter) noexcept {
  const std::string_view characters = delimiter.characters;
  if (characters.size() == 1) {
    return Split(text, Split::Kind::byte, characters.front(), {});
  }
  return Split(text, characters.empty() ? Split::Kind::never : Split::Kind::anyOf, 0, characters);
}

inline Split Split::skipEmpty() const noexcept {
  Split skipping = *this;
  skipping.skipEmpty_ = true;
  return skipping;
}

inline Split Split::limit(std::size_t splits) const noexcept {
  Split limited = *this;
  limited.splits_ = splits;
  return limited;
}

inline Split::iterator Split::begin() const { return iterator(*this); }
inline Split::iterator Split::end() const { return iterator(); }

inline Split::iterator::iterator(const Split& range)
    : rest_(range.text_.data()),
      end_(range.text_.data() + range.text_.size()),
      block_(rest_),
      delimiter_(range.delimiter_),
      splitsLeft_(range.splits_),
      byte_(range.byte_),
      kind_(range.kind_),
      skipEmpty_(range.skipEmpty_),
      done_(false) {
  // Through ++ rather than step(), so that skipEmpty() drops leading empty pieces too; for ",,"
  // that leaves the iterator equal to end().
  ++*this;
}

PELM_TOOLS_HOT_INLINE Split::iterator& Split::iterator::operator++() {
  // An empty piece is dropped only after its split was counted: ",a,b" with limit(1) gives just
  // "a,b". Testing done_ ends the loop, as piece_ is empty there too.
  do {
    step();
  } while (skipEmpty_ && piece_.empty() && !done_);
  return *this;
}

inline void Split::iterator::stepToTheEnd() {
  piece_ = std::string_view(rest_, static_cast<std::size_t>(end_ - rest_));
  last_ = true;
}

PELM_TOOLS_HOT_INLINE void Split::iterator::step() {
  // The last piece was handed out one step earlier; only now does the iterator equal end().
  if (last_) {
    done_ = true;
    piece_ = {};
    return;
  }
  if (splitsLeft_ == 0) {
    stepToTheEnd();
    return;
  }
  const char* delimiter = nullptr;
  std::size_t stepped = 1;
  if (kind_ == Kind::byte) {
    if (ahead_ == 0) {
      const auto size = static_cast<std::size_t>(end_ - rest_);
      // A block is scanned here only where 64 bytes remain, so the read stays inside the text.
      if (size >= internal::kScanBlock) {
        block_ = rest_;
        ahead_ = internal::scanBlock(block_, byte_);
      }
      if (ahead_ == 0) {
        // None in the block scanned from rest_, or fewer bytes than a block are left.
        const internal::FoundBlock found = internal::findAfterScannedBlock(rest_, size, byte_);
        if (found.bits == 0) {
          stepToTheEnd();
          return;
        }
        block_ = found.block;
        ahead_ = found.bits;
      }
    }
    // The next delimiter, at the lowest bit set.
    delimiter = block_ + internal::lowestBit(ahead_);
    // Clears the lowest bit: 0b1010 becomes 0b1000, and the next step needs no new scan.
    ahead_ &= ahead_ - 1;
  } else {
    const std::string_view rest(rest_, static_cast<std::size_t>(end_ - rest_));
    std::size_t position = std::string_view::npos;
    if (kind_ == Kind::string) {
      position = rest.find(delimiter_);
      stepped = delimiter_.size();
    } else if (kind_ == Kind::anyOf) {
      position = rest.find_first_of(delimiter_);
    }
    if (position == std::string_view::npos) {
      stepToTheEnd();
      return;
    }
    delimiter = rest_ + position;
  }
  piece_ = std::string_view(rest_, static_cast<std::size_t>(delimiter - rest_));
  // May equal end_: after the "a" of "a,", the next step gives the empty last piece.
  rest_ = delimiter + stepped;
  --splitsLeft_;
}

}  // namespace pelm_tools

#endif  // PELM_TOOLS_INTERNAL_SPLIT_INLINE_H_
