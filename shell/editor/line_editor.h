#ifndef SHELL_LINE_EDITOR_H_
#define SHELL_LINE_EDITOR_H_

// The editor/ folder: reading lines through libedit at a terminal, with the parts that the editor
// is made of (the key decoder, the undo log, the kill ring, the key functions, the editrc, the
// history file and the signals caught while it reads). It may include input/ (the LineSource it
// is, and stdio's access) and report/ (the escaping of what it shows), and nothing else of the
// library's folders; the loop includes it.
//
// Reading the shell's lines through libedit at a terminal. Internal to the shell library; not
// installed, and built only with line editing.

#include <termios.h>

#include <csignal>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/history_file.h"
#include "editor/key_decoder.h"
#include "editor/kill_ring.h"
#include "editor/undo_log.h"
#include "input/line_source.h"

struct editline;
struct history;

namespace pelm_tools::internal {

// What the editor is opened with.
struct EditorSettings {
  const char* program = "shell";  // what its warnings start with
  std::string prompt;
  std::string historyFile;  // empty: the history is kept in memory only
  // Without a history file: lines entered in earlier runs, which the editor recalls, and to
  // which it adds each line entered (the newest 1000 kept); none: the history lasts this run.
  std::vector<std::string>* keptLines = nullptr;
  // What Tab may complete `typed`, the text before the cursor, to.
  std::function<Completions(std::string_view typed)> completions;
  // Ctrl-C drops the line even where the program has a SIGINT handler of its own (not where it
  // ignores SIGINT); without it, such a handler is the program's to call.
  bool interruptDropsTheLine = false;
};

// Reads the lines typed at a terminal through libedit's editor, with history and completion,
// behaving as pelm_tools/shell.h states for line editing (the keys, the history, Tab, Ctrl-C,
// Ctrl-D, ~/.editrc). How it does so:
// - signals that the program leaves at their default action are caught only while a line is
//   being edited (see CaughtSignals): the terminal is put back before such a signal takes its
//   default action, and after a stop editing goes on; the editor adapts to a new window size;
// - keys are taken through stdio (see takeReadyByte), so lines that stdio holds already (a
//   handler's read through std::cin may pull typed-ahead lines into its buffer) come first, and
//   decoded by a KeyDecoder;
// - at a terminal whose terminfo entry can (BE and BD), bracketed paste is on while a line is
//   edited: a pasted text goes into the line whole, its newlines included, and runs nothing
//   before Enter; then its lines are handed out one after another.
class LineEditor final : public LineSource {
 public:
  // The editor, or nullptr where editing does not apply: standard input or output is not a
  // terminal, or TERM is unset, "dumb" or a terminal that the terminal database does not know.
  // It writes settings.prompt itself, as part of reading a line, completes names through
  // settings.completions, and keeps the history in settings.historyFile when one is named (a
  // warning on standard error, once, for a file that cannot be read or written, and the editor
  // goes on without it).
  static std::unique_ptr<LineEditor> open(EditorSettings settings);

  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // The prompt is written by read(), with the line.
  bool prompt() override { return true; }
  // Reads the next line into `line`, without its "\n", whole at any length.
  LineRead read(std::string& line, std::size_t limit) override;
  // The editor's lines are always whole: nothing more comes of one.
  LineRead collectMore(std::string& /*line*/, std::size_t /*limit*/) override {
    return LineRead::line;
  }
  LineRead nextPiece(std::string_view& piece) override {
    piece = {};
    return LineRead::line;
  }
  // The reason (an errno value) of the last failed read.
  int error() const override { return error_; }

  // Texts printed while a line is edited: `wake` turns readable when there are some (-1: none
  // ever come), and `take` gives them, which the editor then draws above the line.
  void watchPrinted(int wake, std::function<std::string()> take) {
    printedWake_ = wake;
    takePrinted_ = std::move(take);
  }

 private:
  LineEditor() = default;

  // libedit's hooks: the key reader and the prompt.
  static int readKey(editline* editor, wchar_t* key);
  static char* promptOf(editline* editor);
  static LineEditor& of(editline* editor);

  // The functions bound to keys that libedit has none for (editing_functions.cpp).
  static unsigned char completeName(editline* editor, wint_t key);
  static unsigned char dropLine(editline* editor, wint_t key);
  static unsigned char endOrDelete(editline* editor, wint_t key);
  static unsigned char undo(editline* editor, wint_t key);
  static unsigned char killWordBeforeCursor(editline* editor, wint_t key);
  static unsigned char killWordAfterCursor(editline* editor, wint_t key);
  static unsigned char killToEnd(editline* editor, wint_t key);
  static unsigned char killToStart(editline* editor, wint_t key);
  static unsigned char yank(editline* editor, wint_t key);
  static unsigned char yankPop(editline* editor, wint_t key);
  // Deletes the keys from `from` to `to` into the kill ring.
  static unsigned char kill(editline* editor, std::size_t from, std::size_t to);
  static unsigned char insertLastWord(editline* editor, wint_t key);

  // One warning line on standard error.
  void warning(const std::string& text) const;
  // One warning line about the history file, which is then no longer used.
  void historyWarning(const char* what, const std::string& reason);
  // Keeps the lines entered at once, `first` and those `later` of a pasted block, in the
  // history, and saves them to the history file, where there is one, in one save.
  void remember(const std::string& first, const std::deque<std::string>& later);
  // Saves the unsaved lines to the history file; they stay unsaved while another process holds
  // the file.
  void saveHistory();
  // Turns the terminal's bracketed paste on or off, where it has one; false when that could not
  // be written.
  bool setPasteMode(bool on);

  // What the next key waits on: a byte typed, or why there is none.
  enum class Input { byte, interrupted, endOfInput, failed };
  // The next byte typed into `byte`, with the caught signals seen to while waiting for it.
  Input nextByte(unsigned char& byte);
  // Lets `signal` take its default action with the terminal put back.
  void takeDefaultAction(int signal);
  // Redraws the line for a window of another width; false when that could not be written.
  bool redrawForNewWidth();
  // Draws the printed texts above the line, and the prompt and the line again below them;
  // false when that could not be written.
  bool showPrinted();
  // Moves the cursor back to where the prompt starts, at the window's width as the editor knows
  // it, and clears the screen from there on, with `then` written after that; false when that
  // could not be written.
  bool clearFromPrompt(std::string_view then);
  // The line as it is now, for undo.
  void noteLineForUndo(wchar_t typed);

  editline* editor_ = nullptr;
  struct history* history_ = nullptr;
  std::FILE* errors_ = nullptr;         // where libedit's complaints go: nowhere
  int input_ = -1;                      // libedit's own descriptor of the terminal
  termios original_ = {};               // the terminal as the shell found it
  const sigset_t* waitMask_ = nullptr;  // while a line is read: the mask to wait for a key with
  KeyDecoder decoder_;
  UndoLog undo_;
  std::wstring lastLine_;  // the line entered before, for Alt-.
  KillRing kills_;
  std::size_t keysRead_ = 0;      // every key handed to libedit, counted
  std::size_t yankedAtKey_ = 0;   // the key count of the last yank, for Alt-Y
  std::size_t yankedLength_ = 0;  // and the length of what it put in
  bool writeFailed_ = false;      // a write of the editor's own (the Tab listing) failed
  int writeError_ = 0;
  KeyDecoder::Key previousKey_;
  KeyDecoder::Key currentKey_;
  bool dropped_ = false;
  int error_ = 0;
  EditorSettings settings_;
  std::optional<HistoryFile> historyFile_;  // none once the file cannot be used
  std::vector<std::string> unsaved_;        // lines entered since the file was last saved
  std::string pasteOn_;                     // the terminal's switches of bracketed paste, or
  std::string pasteOff_;                    // nothing where it has none
  std::deque<std::string> pendingLines_;    // the later lines of a pasted block, entered
  int printedWake_ = -1;
  std::function<std::string()> takePrinted_;
};

}  // namespace pelm_tools::internal

#endif  // SHELL_LINE_EDITOR_H_
