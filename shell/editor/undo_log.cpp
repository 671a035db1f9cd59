#include "editor/undo_log.h"

#include <algorithm>
#include <limits>

namespace pelm_tools::internal {

void UndoLog::restart(std::wstring_view line, std::size_t cursor) {
  line_.assign(line);
  cursor_ = cursor;
  edits_.clear();
  removed_.clear();
}

void UndoLog::note(std::wstring_view line, std::size_t cursor, wchar_t typed) {
  if (line.size() == line_.size() + 1 && cursor == cursor_ + 1 && cursor_ < line.size() &&
      line[cursor_] == typed) {
    // The key inserted itself: the commonest edit, by far, and the one a paste makes for every
    // key.
    record(cursor_, 1, {}, true);
    line_.insert(cursor_, 1, typed);
    cursor_ = cursor;
    return;
  }
  if (line.size() == line_.size() && line == line_) {
    cursor_ = cursor;  // a move
    return;
  }
  const std::size_t shorter = std::min(line.size(), line_.size());
  std::size_t same = 0;
  while (same < shorter && line[same] == line_[same]) {
    ++same;
  }
  std::size_t sameAtEnd = 0;
  while (sameAtEnd < shorter - same &&
         line[line.size() - 1 - sameAtEnd] == line_[line_.size() - 1 - sameAtEnd]) {
    ++sameAtEnd;
  }
  record(same, line.size() - same - sameAtEnd,
         std::wstring_view(line_).substr(same, line_.size() - same - sameAtEnd), false);
  line_.assign(line);
  cursor_ = cursor;
}

void UndoLog::record(std::size_t start, std::size_t inserted, std::wstring_view removed,
                     bool typed) {
  constexpr std::size_t kLargest = std::numeric_limits<std::uint32_t>::max();
  if (line_.size() + inserted > kLargest || removed_.size() + removed.size() > kLargest) {
    // A line of over four billion keys: its edits are forgotten rather than kept wrongly.
    edits_.clear();
    removed_.clear();
    return;
  }
  if (typed && !edits_.empty() && edits_.back().typedRun &&
      edits_.back().start + edits_.back().inserted == start) {
    ++edits_.back().inserted;  // the next key of the run
    return;
  }
  edits_.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(inserted),
                    static_cast<std::uint32_t>(removed.size()), static_cast<std::uint32_t>(cursor_),
                    typed});
  removed_.append(removed);
}

bool UndoLog::undo(Change& change) {
  if (edits_.empty()) {
    return false;
  }
  Edit& edit = edits_.back();
  if (edit.typedRun) {
    // The last key of the run: it goes, and the cursor is where it was typed.
    change.start = edit.start + edit.inserted - 1;
    change.remove = 1;
    change.insert.clear();
    change.cursor = change.start;
    if (--edit.inserted == 0) {
      edits_.pop_back();
    }
  } else {
    change.start = edit.start;
    change.remove = edit.inserted;
    change.insert.assign(removed_, removed_.size() - edit.removed, edit.removed);
    change.cursor = edit.cursorBefore;
    removed_.resize(removed_.size() - edit.removed);
    edits_.pop_back();
  }
  line_.replace(change.start, change.remove, change.insert);
  cursor_ = change.cursor;
  return true;
}

}  // namespace pelm_tools::internal
