// The functions that the editor binds to keys that libedit has none for, or none that it
// shares with a kill ring: Tab's completion, Ctrl-C, Ctrl-D, Ctrl-_, Alt-., and the kills and
// yanks (Ctrl-K, Ctrl-U, Ctrl-W, Alt-D, Ctrl-Y, Alt-Y).
#include "editor/editing_functions.h"

#include <histedit.h>

#include <cerrno>
#include <cstdio>
#include <cwctype>

#include "editor/key_decoder.h"
#include "editor/line_editor.h"
#include "report/escaping.h"

namespace pelm_tools::internal {

namespace {

bool isBlank(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

std::size_t cursorOf(const LineInfoW* info) {
  return static_cast<std::size_t>(info->cursor - info->buffer);
}

std::wstring_view textOf(const LineInfoW* info) {
  return {info->buffer, static_cast<std::size_t>(info->lastchar - info->buffer)};
}

}  // namespace

std::size_t wordEndAfter(std::wstring_view text, std::size_t cursor) {
  const auto isWordKey = [](wchar_t c) { return std::iswalnum(static_cast<wint_t>(c)) != 0; };
  std::size_t end = cursor;
  while (end < text.size() && !isWordKey(text[end])) {
    ++end;
  }
  while (end < text.size() && isWordKey(text[end])) {
    ++end;
  }
  return end;
}

std::size_t wordStartBefore(std::wstring_view text, std::size_t cursor) {
  std::size_t start = cursor;
  while (start > 0 && isBlank(text[start - 1])) {
    --start;
  }
  while (start > 0 && !isBlank(text[start - 1])) {
    --start;
  }
  return start;
}

std::wstring_view lastWordOf(std::wstring_view line) {
  std::size_t end = line.size();
  while (end > 0 && isBlank(line[end - 1])) {
    --end;
  }
  const std::size_t start = wordStartBefore(line, end);
  return line.substr(start, end - start);
}

std::string_view commonStart(const std::vector<std::string_view>& names) {
  std::string_view common = names.empty() ? std::string_view() : names.front();
  for (const std::string_view name : names) {
    std::size_t same = 0;
    while (same < common.size() && same < name.size() && common[same] == name[same]) {
      ++same;
    }
    common = common.substr(0, same);
  }
  return common;
}

std::string listingOf(const std::vector<std::string_view>& names) {
  std::string list = "\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    list += escapedForTerminal(names[i]);  // a name never acts on the terminal
    list += i + 1 == names.size() ? "\n" : "  ";
  }
  return list;
}

unsigned char LineEditor::completeName(EditLine* editor, wint_t) {
  LineEditor& self = of(editor);
  const LineInfoW* info = ::el_wline(editor);
  const std::string typed = bytesOfKeys(textOf(info).substr(0, cursorOf(info)));
  const Completions found = self.settings_.completions(typed);
  const std::vector<std::string_view> names(found.continuations.begin(), found.continuations.end());
  if (names.empty()) {
    return CC_REFRESH_BEEP;
  }
  const std::string_view common = commonStart(names);
  if (common.size() > typed.size() && common.substr(0, typed.size()) == typed) {
    const std::string rest(common.substr(typed.size()));
    ::el_insertstr(editor, rest.c_str());
    return CC_REFRESH;
  }
  if (names.size() == 1) {
    return CC_NORM;  // the whole name is there already
  }
  if (self.previousKey_.code != L'\t') {
    return CC_REFRESH_BEEP;  // a second Tab lists the names
  }
  std::vector<std::string_view> shown;
  for (const std::string_view name : names) {
    shown.push_back(name.substr(std::min(found.shownFrom, name.size())));
  }
  const std::string list = listingOf(shown);
  errno = 0;
  // A line-buffered stream's failed write may still count as written: its error flag tells.
  if (std::fwrite(list.data(), 1, list.size(), stdout) != list.size() || std::fflush(stdout) != 0 ||
      std::ferror(stdout) != 0) {
    self.writeFailed_ = true;  // the line ends, and read() reports the write error
    self.writeError_ = errno;
    return CC_EOF;
  }
  return CC_REDISPLAY;
}

unsigned char LineEditor::undo(EditLine* editor, wint_t) {
  UndoLog::Change change;
  if (!of(editor).undo_.undo(change)) {
    return CC_REFRESH_BEEP;  // nothing was changed
  }
  // To the end of what the edit put there, which goes; then what it removed, and the cursor
  // where it was.
  const LineInfoW* info = ::el_wline(editor);
  ::el_cursor(editor,
              static_cast<int>(change.start + change.remove) - static_cast<int>(cursorOf(info)));
  ::el_wdeletestr(editor, static_cast<int>(change.remove));
  if (!change.insert.empty()) {
    ::el_winsertstr(editor, change.insert.c_str());
  }
  info = ::el_wline(editor);
  ::el_cursor(editor, static_cast<int>(change.cursor) - static_cast<int>(cursorOf(info)));
  return CC_REFRESH;
}

unsigned char LineEditor::kill(EditLine* editor, std::size_t from, std::size_t to) {
  const LineInfoW* info = ::el_wline(editor);
  if (from == to) {
    return CC_REFRESH_BEEP;
  }
  of(editor).kills_.push(std::wstring(textOf(info).substr(from, to - from)));
  ::el_cursor(editor, static_cast<int>(to) - static_cast<int>(cursorOf(info)));
  ::el_wdeletestr(editor, static_cast<int>(to - from));
  return CC_REFRESH;
}

unsigned char LineEditor::killWordBeforeCursor(EditLine* editor, wint_t) {
  const LineInfoW* info = ::el_wline(editor);
  const std::size_t cursor = cursorOf(info);
  return kill(editor, wordStartBefore(textOf(info), cursor), cursor);
}

unsigned char LineEditor::killWordAfterCursor(EditLine* editor, wint_t) {
  const LineInfoW* info = ::el_wline(editor);
  const std::size_t cursor = cursorOf(info);
  return kill(editor, cursor, wordEndAfter(textOf(info), cursor));
}

unsigned char LineEditor::killToEnd(EditLine* editor, wint_t) {
  const LineInfoW* info = ::el_wline(editor);
  return kill(editor, cursorOf(info), textOf(info).size());
}

unsigned char LineEditor::killToStart(EditLine* editor, wint_t) {
  return kill(editor, 0, cursorOf(::el_wline(editor)));
}

unsigned char LineEditor::yank(EditLine* editor, wint_t) {
  LineEditor& self = of(editor);
  const std::wstring* text = self.kills_.yank();
  if (text == nullptr) {
    return CC_REFRESH_BEEP;
  }
  ::el_winsertstr(editor, text->c_str());
  self.yankedAtKey_ = self.keysRead_;
  self.yankedLength_ = text->size();
  return CC_REFRESH;
}

unsigned char LineEditor::yankPop(EditLine* editor, wint_t) {
  // Only right after a yank or another Alt-Y (ESC and y, two keys after it): the text it put
  // in before the cursor gives way to the kill before it.
  LineEditor& self = of(editor);
  if (self.yankedAtKey_ + 2 != self.keysRead_) {
    return CC_REFRESH_BEEP;
  }
  const std::wstring* text = self.kills_.rotate();
  if (text == nullptr) {
    return CC_REFRESH_BEEP;
  }
  ::el_wdeletestr(editor, static_cast<int>(self.yankedLength_));
  ::el_winsertstr(editor, text->c_str());
  self.yankedAtKey_ = self.keysRead_;
  self.yankedLength_ = text->size();
  return CC_REFRESH;
}

unsigned char LineEditor::insertLastWord(EditLine* editor, wint_t) {
  const std::wstring word(lastWordOf(of(editor).lastLine_));
  if (word.empty()) {
    return CC_REFRESH_BEEP;
  }
  ::el_winsertstr(editor, word.c_str());
  return CC_REFRESH;
}

unsigned char LineEditor::dropLine(EditLine* editor, wint_t) {
  // The line ends as Enter ends it, on the screen too, and read() then drops it.
  of(editor).dropped_ = true;
  ::el_push(editor, "\n");
  return CC_NORM;
}

unsigned char LineEditor::endOrDelete(EditLine* editor, wint_t) {
  const LineInfoW* info = ::el_wline(editor);
  if (info->lastchar == info->buffer) {
    return CC_EOF;
  }
  if (info->cursor < info->lastchar) {
    ::el_cursor(editor, 1);
    ::el_deletestr(editor, 1);
    return CC_REFRESH;
  }
  return CC_NORM;
}

}  // namespace pelm_tools::internal
