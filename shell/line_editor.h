#ifndef SHELL_LINE_EDITOR_H_
#define SHELL_LINE_EDITOR_H_

// Reading the shell's lines through libedit at a terminal. Internal to the shell library; not
// installed, and built only with line editing.

#include <termios.h>

#include <csignal>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "loop.h"
#include "stdio_reader.h"

struct editline;
struct history;

namespace pelm_tools::internal {

// Reads the lines typed at a terminal through libedit's editor, with history and completion of
// module names, behaving as pelm_tools/shell.h states for line editing (the keys, the history,
// Tab, Ctrl-C, Ctrl-D, ~/.editrc). How it does so:
// - signals that the program leaves at their default action (SIGINT, SIGQUIT, SIGTERM, SIGHUP,
//   SIGTSTP, SIGWINCH) are caught only while a line is being edited: the terminal is put back
//   before such a signal takes its default action, and after a stop editing goes on; the editor
//   adapts to a new window size;
// - keys are taken through stdio (see takeReadyByte), so lines that stdio holds already (a
//   handler's read through std::cin may pull typed-ahead lines into its buffer) come first.
class LineEditor {
 public:
  // The editor, or nullptr where editing does not apply: standard input or output is not a
  // terminal, or TERM is unset, "dumb" or a terminal that the terminal database does not know.
  // It writes settings.prompt, completes names from `commands`, and keeps the history in
  // settings.historyFile when one is named (a warning on standard error, once, for a file that
  // cannot be read or written, and the editor goes on without it).
  static std::unique_ptr<LineEditor> open(const LineCommands& commands,
                                          const LoopSettings& settings);

  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Reads the next line into `line`, without its "\n".
  Read read(std::string& line);
  // The reason (an errno value) of the last failed read.
  int error() const { return error_; }

 private:
  LineEditor() = default;

  // libedit's hooks: the key reader and the functions bound to Tab, Ctrl-C and Ctrl-D.
  static int readKey(editline* editor, wchar_t* key);
  static unsigned char completeName(editline* editor, wint_t key);
  static unsigned char dropLine(editline* editor, wint_t key);
  static unsigned char endOrDelete(editline* editor, wint_t key);
  static LineEditor& of(editline* editor);
  static char* prompt(editline* editor);

  void loadHistory();
  void saveHistory();
  // One warning line about the history file, which is then no longer used.
  void warn(const char* what, const char* reason);

  // Lets `signal`, caught while editing, take its default action with the terminal put back;
  // after a stop, editing goes on.
  void takeDefaultAction(int signal);

  editline* editor_ = nullptr;
  history* history_ = nullptr;
  std::FILE* errors_ = nullptr;  // where libedit's complaints go: nowhere
  int input_ = -1;               // libedit's own descriptor of the terminal
  termios original_ = {};        // the terminal as the shell found it
  sigset_t waitMask_ = {};  // the signal mask while waiting for a key: the caught ones unblocked
  std::mbstate_t decoding_ = {};
  wchar_t previousKey_ = 0;
  wchar_t currentKey_ = 0;
  bool dropped_ = false;
  int error_ = 0;
  const LineCommands* commands_ = nullptr;
  std::string prompt_;
  const char* program_ = "shell";
  std::string historyFile_;  // empty: the history is not kept
};

}  // namespace pelm_tools::internal

#endif  // SHELL_LINE_EDITOR_H_
