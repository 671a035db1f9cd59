/*
 * Killed texts sit in a vector, and yank() and rotate() share an index into it and return pointers
 * that a later push() may invalidate.
 */
#include "editor/kill_ring.h"

#include <algorithm>
#include <utility>

namespace pelm_tools::internal {

void KillRing::push(std::wstring text) {
  if (text.empty()) {
    return;
  }
  if (texts_.size() == kKept) {
    texts_.erase(texts_.begin());
  }
  texts_.push_back(std::move(text));
}

const std::wstring* KillRing::yank() {
  if (texts_.empty()) {
    return nullptr;
  }
  yanked_ = texts_.size() - 1;
  return &texts_[yanked_];
}

const std::wstring* KillRing::rotate() {
  if (texts_.empty()) {
    return nullptr;
  }
  // Wraps past the oldest: with three texts, yanked_ goes 2, 1, 0, then 2 again.
  yanked_ = (yanked_ == 0 ? texts_.size() : std::min(yanked_, texts_.size())) - 1;
  return &texts_[yanked_];
}

}  // namespace pelm_tools::internal
