#ifndef SHELL_LINE_EDITOR_H_
#define SHELL_LINE_EDITOR_H_

// Reading the shell's lines through libedit at a terminal. Internal to the shell library; not
// installed, and built only with line editing.

#include <termios.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "line_source.h"

struct editline;
struct history;

namespace pelm_tools::internal {

// What the editor is opened with.
struct EditorSettings {
  const char* program = "shell";  // what its warnings start with
  std::string prompt;
  std::string historyFile;  // empty: the history is kept in memory only
  // The names that Tab may complete `typed`, the text before the cursor, to.
  std::function<std::vector<std::string_view>(std::string_view typed)> completions;
};

// Reads the lines typed at a terminal through libedit's editor, with history and completion of
// module names, behaving as pelm_tools/shell.h states for line editing (the keys, the history,
// Tab, Ctrl-C, Ctrl-D, ~/.editrc). How it does so:
// - signals that the program leaves at their default action (SIGINT, SIGQUIT, SIGTERM, SIGHUP,
//   SIGTSTP, SIGWINCH) are caught only while a line is being edited: the terminal is put back
//   before such a signal takes its default action, and after a stop editing goes on; the editor
//   adapts to a new window size;
// - keys are taken through stdio (see takeReadyByte), so lines that stdio holds already (a
//   handler's read through std::cin may pull typed-ahead lines into its buffer) come first.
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
  Read read(std::string& line, std::size_t limit) override;
  // The editor's lines are always whole: nothing more comes of one.
  Read collectMore(std::string& /*line*/, std::size_t /*limit*/) override { return Read::line; }
  Read nextPiece(std::string_view& piece) override {
    piece = {};
    return Read::line;
  }
  // The reason (an errno value) of the last failed read.
  int error() const override { return error_; }

 private:
  LineEditor() = default;

  // libedit's hooks: the key reader and the functions bound to Tab, Ctrl-C and Ctrl-D.
  static int readKey(editline* editor, wchar_t* key);
  static unsigned char completeName(editline* editor, wint_t key);
  static unsigned char dropLine(editline* editor, wint_t key);
  static unsigned char endOrDelete(editline* editor, wint_t key);
  static LineEditor& of(editline* editor);
  static char* promptOf(editline* editor);

  void loadHistory();
  void saveHistory();
  // Reads the user's editrc, when it is a regular file of a sane size.
  void sourceSettings();
  // One warning line on standard error.
  void warning(const std::string& text) const;
  // One warning line about the history file, which is then no longer used.
  void warn(const char* what, const char* reason);

  // Lets `signal`, caught while editing, take its default action with the terminal put back;
  // after a stop, editing goes on.
  void takeDefaultAction(int signal);

  // The next byte typed, with the caught signals seen to while waiting for it: a byte, or
  // kInterrupted (Ctrl-C by signal), kEndOfInput or kFailed.
  int nextByte();
  static constexpr int kInterrupted = -1;
  static constexpr int kEndOfInput = -2;
  static constexpr int kFailed = -3;
  // Decodes one byte into the keys queued for libedit; a byte that is no part of a character of
  // the locale becomes kByteEscape plus the byte, so that the line keeps every byte typed.
  void decode(unsigned char byte);
  static constexpr wchar_t kByteEscape = 0xdc00;
  // After ESC: a whole control sequence, passed on if it is bound and dropped if not. False
  // when the terminal could not be read.
  bool takeEscape();
  // The line as a byte string: the locale's characters encoded, escaped bytes as themselves.
  static std::string bytesOf(const wchar_t* text, std::size_t length);
  // Redraws the line for a window of another width.
  void redrawForNewWidth();
  // Keeps the line as it is before each key, for Ctrl-_.
  void noteLineForUndo();

  // libedit functions of the shell's own for keys that it has none for.
  static unsigned char undo(editline* editor, wint_t key);
  static unsigned char killWordBeforeCursor(editline* editor, wint_t key);
  static unsigned char insertLastWord(editline* editor, wint_t key);

  editline* editor_ = nullptr;
  history* history_ = nullptr;
  std::FILE* errors_ = nullptr;  // where libedit's complaints go: nowhere
  int input_ = -1;               // libedit's own descriptor of the terminal
  termios original_ = {};        // the terminal as the shell found it
  sigset_t waitMask_ = {};  // the signal mask while waiting for a key: the caught ones unblocked
  char partial_[MB_LEN_MAX] = {};  // the start of a multibyte character
  std::size_t partialSize_ = 0;
  std::vector<wchar_t> queued_;  // keys decoded and not yet handed to libedit
  struct LineState {
    std::wstring text;
    std::size_t cursor = 0;
  };
  std::vector<LineState> undo_;  // the line before each change, for Ctrl-_
  std::wstring lastLine_;        // the line entered before, for Alt-.
  bool writeFailed_ = false;     // a write of the editor's own (the Tab listing) failed
  int writeError_ = 0;
  wchar_t previousKey_ = 0;
  wchar_t currentKey_ = 0;
  bool dropped_ = false;
  int error_ = 0;
  EditorSettings settings_;  // its historyFile emptied once the file cannot be used
};

}  // namespace pelm_tools::internal

#endif  // SHELL_LINE_EDITOR_H_
