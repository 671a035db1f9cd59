#ifndef PELM_TOOLS_CONSOLE_H_
#define PELM_TOOLS_CONSOLE_H_

#if __cplusplus < 201703L
#error "pelm tools: the module shell's headers need C++17 or later (-std=c++17)"
#else

#include <deque>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelm_tools {

// A console of a program's own: a prompt loop over commands that take arguments, with state of
// their own, help texts, a prompt, and a history file. It shares the shell's reader, editor and
// reports (see shell.h) and nothing else: every console has its own table, prompt, history and
// running state, and several consoles, one per thread too, are independent. The shell's global
// table, `running` and beginShell() are not touched.
//
// Its conventions, all in one place:
// - A line's blanks (spaces and tabs) at both ends are dropped; an empty line does nothing. The
//   first word names the command; the argument is the rest of the line after the blanks that
//   follow the name, valid while the command runs:
//     "add  first note  "   runs add with "first note"
//     "\tlist"              runs list with ""
//     "add"                 runs add with ""
// - `help`, unless the program added a command of that name, writes every command and its help
//   text to standard output, one a line, in the order added, the texts in one column; a newline
//   in a help text starts a line indented to that column, and bytes that a terminal would act on
//   are escaped as \xHH.
// - An unknown command is reported on standard error as "<name>: no command named '<word>'",
//   quoted and escaped as the shell's reports are; onUnknown() replaces that report, and its
//   handler gets the whole line, blanks dropped.
// - stop(), called from a command, ends run() once that command returns.
// - run() works on the standard streams: it prompts on standard output before each line and
//   returns 0 at the end of input or after stop(), and 1 after a read or write error or when
//   memory runs out, with one line on standard error ("<name>: read error: ...",
//   "<name>: write error: ...", "<name>: out of memory"). run(in, out, err) does the same over
//   the caller's streams: lines from `in`, the prompt and `help` on `out`, the reports on
//   `err`; commands still write wherever they write.
// - A line whose first word is longer than every command's name is never held whole, however
//   long it is (unless onUnknown() takes it): its report is written while it is read.
// - At a terminal, lines are read through the shell's editor (when the library was built with
//   it): Tab completes command names (the first word), Up and Down recall earlier lines, and
//   with setHistoryFile() the history is read when run() starts (a missing file is fine) and
//   saved after each line, at most 1000 lines; a file that cannot be read or written gives one
//   warning line on standard error, and the console goes on without it. Without a file, the
//   history lives as long as the console: a second run() recalls the first one's lines. The
//   file is saved without ever losing what it held, and shared: consoles and shells that use
//   one file keep each other's lines (see the README).
// - The console's name is shown in its messages with bytes that a terminal would act on
//   escaped.
//
//   pelm_tools::Console notes("notes");
//   std::vector<std::string> kept;
//   notes.add("add", [&](std::string_view text) { kept.emplace_back(text); }, "keep a note");
//   notes.add("quit", [&](std::string_view) { notes.stop(); }, "leave");
//   return notes.run();
class Console {
 public:
  using Command = std::function<void(std::string_view argument)>;
  using UnknownHandler = std::function<void(std::string_view line)>;

  // `name` starts the console's messages.
  explicit Console(std::string name);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Adds a command, in constant time. False, and nothing added, for a name that is taken, empty,
  // or holds a blank, a control byte (a tab, a newline, ESC, NUL, ...), a C1 control or bytes
  // that are not valid UTF-8.
  bool add(std::string name, Command command, std::string help);
  // The prompt, "$: " until set.
  void setPrompt(std::string prompt);
  // Where the history is kept at a terminal; none until set.
  void setHistoryFile(std::string path);
  void onUnknown(UnknownHandler handler);

  // Runs the loop on the standard streams, or on the caller's; see above.
  int run();
  int run(std::istream& in, std::ostream& out, std::ostream& err);
  // Carries out one line as run() would, without a prompt.
  void execute(std::string_view line);
  // Ends run() once the command that calls it returns.
  void stop();

  // The commands' names, in the order added.
  std::vector<std::string> names() const;

 private:
  struct Entry {
    std::string name;
    Command command;
    std::string help;
  };
  // The command named `name`, in constant time.
  const Entry* find(std::string_view name) const;
  // The one decision of what a line comes to: a command, help, onUnknown or a report.
  void carryOut(std::string_view line, std::ostream& out, std::ostream& errors);
  void writeHelp(std::ostream& out) const;

  std::string name_;
  std::string shownName_;  // name_ as its messages show it, escaped
  std::string prompt_ = "$: ";
  std::string historyFile_;
  std::vector<std::string> history_;  // the lines entered, kept across runs without a file
  UnknownHandler unknown_;
  // In the order added; a deque, so that adding a command moves none, not even the one that
  // runs and adds it.
  std::deque<Entry> commands_;
  std::unordered_map<std::string_view, const Entry*> index_;  // names into commands_
  bool running_ = false;

  friend class ConsoleCommands;
};

}  // namespace pelm_tools

#endif  // C++17
#endif  // PELM_TOOLS_CONSOLE_H_
