#ifndef SHELL_UNDO_LOG_H_
#define SHELL_UNDO_LOG_H_

// The edits of the line being edited, for Ctrl-_: each kept as what undoing it needs, not as a
// copy of the line. Internal to the shell library; not installed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelm_tools::internal {

// The editor notes the line before each key; an edit since the last note is kept as where it
// happened, the text it removed, the length of what it put there and the cursor before it, and
// keys typed one after another as one run, so that typing costs next to nothing, however long
// the line. The log keeps one copy of the line
// as last noted, to see what changed.
//
//   restart(L"", 0); note(L"a", 1); note(L"ab", 2); note(L"ab", 1);  // Left moves the cursor
//   undo() -> {start 1, remove 1, insert L"", cursor 1}: the line "a", the cursor after it
class UndoLog {
 public:
  // What turns the line as it is back into the line before its last edit: remove `remove` keys
  // at `start`, insert `insert` there, and put the cursor at `cursor`.
  struct Change {
    std::size_t start = 0;
    std::size_t remove = 0;
    std::wstring insert;
    std::size_t cursor = 0;
  };

  // A new line, as it starts: no edit to undo.
  void restart(std::wstring_view line, std::size_t cursor);
  // The line as it is now. `typed`: the key just handled, which inserted itself at the cursor
  // where the line grew by it and the cursor moved past it, seen without comparing the rest.
  void note(std::wstring_view line, std::size_t cursor, wchar_t typed);
  // The change that undoes the last edit, taken off the log and made to the line kept; false
  // when there is none.
  bool undo(Change& change);

 private:
  // One edit, or a run of keys typed one after another, each inserting itself where the one
  // before left the cursor: a paste costs one, and each of its keys is still undone alone.
  struct Edit {
    std::uint32_t start;
    std::uint32_t inserted;      // the length of what the edit put at `start`
    std::uint32_t removed;       // the length of what it removed, the last of removed_
    std::uint32_t cursorBefore;  // where the cursor was before it
    bool typedRun;               // a run of `inserted` keys typed
  };
  void record(std::size_t start, std::size_t inserted, std::wstring_view removed, bool typed);

  std::wstring line_;  // as last noted
  std::size_t cursor_ = 0;
  std::vector<Edit> edits_;
  std::wstring removed_;  // the text that each edit removed, one after another
};

}  // namespace pelm_tools::internal

#endif  // SHELL_UNDO_LOG_H_
