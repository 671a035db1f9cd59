/*
 * Finds the next piece for split()'s iterator: a step sets piece_, then either moves rest_ past
 * the delimiter and uses up one split, or sets last_ and leaves rest_ alone.
 */
#include "pelm_tools/split.h"

#include "scan_paths.h"

namespace pelm_tools {

void Split::iterator::stepByScan() {
  // step() scanned the first block from rest_ already, where there is a whole one.
  const auto size = static_cast<std::size_t>(end_ - rest_);
  const internal::FoundBlock found = internal::findAfterScannedBlock(rest_, size, byte_);
  if (found.bits == 0) {
    piece_ = std::string_view(rest_, size);
    last_ = true;
    return;
  }
  block_ = found.block;
  const char* delimiter = block_ + internal::lowestBit(found.bits);
  // Drops the lowest set bit, the delimiter just used: 0b10100 leaves 0b10000 for later steps.
  ahead_ = found.bits & (found.bits - 1);
  piece_ = std::string_view(rest_, static_cast<std::size_t>(delimiter - rest_));
  rest_ = delimiter + 1;
  --splitsLeft_;
}

void Split::iterator::stepBySearch() {
  const std::string_view rest(rest_, static_cast<std::size_t>(end_ - rest_));
  std::size_t position = std::string_view::npos;
  std::size_t stepped = 1;
  // With no splits left, position stays npos and the whole rest becomes the last piece.
  if (splitsLeft_ != 0) {
    if (kind_ == Kind::string) {
      position = rest.find(delimiter_);
      stepped = delimiter_.size();
    } else if (kind_ == Kind::anyOf) {
      position = rest.find_first_of(delimiter_);
    }
  }
  if (position == std::string_view::npos) {
    piece_ = rest;
    last_ = true;
    return;
  }
  piece_ = rest.substr(0, position);
  // For "a--b" split at "--", 1 + 2 = 3 bytes, leaving "b".
  rest_ += position + stepped;
  --splitsLeft_;
}

}  // namespace pelm_tools
