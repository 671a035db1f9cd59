#ifndef PELM_TOOLS_INTERNAL_STRING_TOKENIZER_INLINE_H_
#define PELM_TOOLS_INTERNAL_STRING_TOKENIZER_INLINE_H_

// Internal to the tokenizer library: the inline members of StringTokenizer, which a caller's
// token loop inlines. <pelm_tools/string_tokenizer.h> includes this header after the class;
// include that one, not this.

#include <cstddef>
#include <cstdint>
#include <string>

#include "pelm_tools/internal/block_scan.h"

namespace pelm_tools {

// The result is `moreTokens_`: a delimiter scanned ahead has a token after it, so `ahead_` is
// 0 whenever `moreTokens_` is false. Testing `ahead_` first lets the compiler join this test
// with nextToken()'s own, so that a token from the scanned block costs the caller's loop one
// test rather than two.
inline bool StringTokenizer::hasMoreTokens() const { return ahead_ != 0 || moreTokens_; }

// Where the unconsumed text starts.
inline const char* StringTokenizer::next() const { return block_ + offset_; }

// How many bytes of `text_` lie from `at`, a place in it, to its end.
inline std::size_t StringTokenizer::bytesFrom(const char* at) const {
  return text_.size() - static_cast<std::size_t>(at - text_.data());
}

PELM_TOOLS_HOT_INLINE std::string StringTokenizer::nextToken() {
  if (ahead_ == 0 && delimiter_.size() == 1 && bytesFrom(next()) >= internal::kScanBlock) {
    block_ = next();
    offset_ = 0;
    ahead_ = internal::scanBlock(block_, delimiter_.front());
  }
  if (ahead_ != 0) {
    // The next delimiter was found by a scan ahead: one byte, at the lowest bit set. Stepping
    // over it clears that bit and sets `offset_` past it, so that a token moves neither
    // `block_` nor anything that the next token's end waits on.
    const char* start = next();
    const unsigned position = internal::lowestBit(ahead_);
    offset_ = position + 1;
    ahead_ &= ahead_ - 1;
#if defined(__clang__) && defined(__GLIBCXX__)
    // clang builds a string of a constant length in line, as a few fixed moves, where the
    // C library's copy of `length` bytes branches on the length and mispredicts for words of
    // varying lengths. So a short token takes 15 bytes (what a libstdc++ string holds without
    // an allocation) from its start, where the text has them, and is cut to its length. g++
    // calls the same construction out of line from a file that builds strings elsewhere too,
    // which would cost more than it saves.
    constexpr std::size_t kShortToken = 15;
    const auto length = static_cast<std::size_t>(block_ + position - start);
    if (length <= kShortToken && bytesFrom(start) >= kShortToken) {
      std::string token(start, kShortToken);
      token.resize(length);
      return token;
    }
#endif
    return std::string(start, block_ + position);  // built in place: no copy of the token
  }
  return nextTokenFromScan();
}

}  // namespace pelm_tools

#endif  // PELM_TOOLS_INTERNAL_STRING_TOKENIZER_INLINE_H_
