#ifndef PELM_TOOLS_CONSOLE_H_
#define PELM_TOOLS_CONSOLE_H_

#if __cplusplus < 201703L
#error "pelm tools: the module shell's headers need C++17 or later (-std=c++17)"
#else

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>  // out() hands out a stream to write to
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelm_tools {

namespace internal {
class PrintChannel;
struct Completions;
}  // namespace internal

}  // namespace pelm_tools

#include "pelm_tools/arguments.h"  // IWYU pragma: export

namespace pelm_tools {

// A console of a program's own: a prompt loop over commands that take arguments, with state of
// their own, help texts, a prompt, and a history file. It shares the shell's reader, editor and
// reports (see shell.h) and nothing else: every console has its own table, prompt, history and
// running state, and several consoles, one per thread too, are independent. The shell's global
// table, `running` and beginShell() are not touched.
//
// Its conventions, all in one place:
// - A line's blanks (spaces and tabs) at both ends are dropped (but for one escaped by a
//   backslash, which is its word's); an empty line does nothing but call onEmptyLine's
//   handler. The first word names the command; the argument is the rest of the line after the
//   blanks that follow the name, valid while the command runs:
//     "add  first note  "   runs add with "first note"
//     "\tlist"              runs list with ""
//     "add"                 runs add with ""
// - `help`, unless the program added a command of that name, writes every command and the first
//   line of its help text to standard output, one a line, in the order added, help itself last
//   ("help help" explains it), then a line "help topics:" with the names that addTopic() added,
//   the texts in one
//   column, counted in display width (by the program's locale where it reads UTF-8, else by the
//   one that LC_ALL, LC_CTYPE or LANG names, without changing the program's); `help NAME`
//   writes NAME's whole help text (a command's or a topic's), and `help` of
//   a name that is no command is reported as an unknown command is. Bytes that a terminal
//   would act on are escaped as \xHH.
// - A command that throws is reported on standard error as "<name>: <command>: <what()>"
//   ("unknown error" for an exception that is not a std::exception), and the console goes on
//   with the next line; std::bad_alloc ends run() as running out of memory does: the innermost
//   run() that is running, so an entered sub-console's run ends and this console goes on, while
//   a one-shot `sub COMMAND` runs in this console's run, which ends.
// - An unknown command is reported on standard error as "<name>: no command named '<word>'",
//   quoted and escaped as the shell's reports are; onUnknown() replaces that report, and its
//   handler gets the whole line, blanks dropped.
// - Ctrl-C: at the prompt it drops the half-typed line (at a terminal), and the program's own
//   SIGINT handler, if it has one, is not called. While a command runs under run() (at a
//   terminal, or a SIGINT sent to a console on a pipe), the first SIGINT does not end the
//   program: interrupted() turns true for that command (and for a command that a sub-console
//   runs inside it), and the console goes on with the next line once the command returns; a
//   second SIGINT while the same command runs ends the program as SIGINT does, so that a command
//   that takes no notice can still be left. A SIGINT handler that the program installed before
//   run() is called for each SIGINT while a command runs (interrupted() turns true too), and the
//   console then never ends the program itself; a SIGINT that the program ignores stays
//   ignored. On a pipe, a SIGINT while the console waits for a line acts as it would without
//   the console. Outside run(), execute() leaves SIGINT alone.
// - stop(), called from a command, ends run() once that command returns; in a run() nested in a
//   command of the same console, it ends that run and the one around it too (one console, one
//   running state), while a sub-console's stop() ends only the sub-console's.
// - run() works on the standard streams: it prompts on standard output before each line and
//   returns 0 at the end of input or after stop(), and 1 after a read or write error or when
//   memory runs out, with one line on standard error ("<name>: read error: ...",
//   "<name>: write error: ...", "<name>: out of memory"). run(in, out, err) does the same over
//   the caller's streams: lines from `in`, the prompt and `help` on `out`, the reports on
//   `err`; commands write where they write, and out() is that run's `out`. A command may run
//   another console: each run() keeps its own streams, and out() is the innermost run's until
//   it returns. Over the standard streams, a run inside a command reads the same input, and at
//   a terminal opens an editor of its own for as long as it runs.
// - print() may be called from any thread, and never lands inside a line (see print()); the
//   console must outlive every thread that may call it.
// - A line whose first word is longer than every command's name is never held whole, however
//   long it is (unless onUnknown() takes it): its report is written while it is read.
// - At a terminal, lines are read through the shell's editor (when the library was built with
//   it): Tab completes command names (the first word) and, through setCompleter(), a command's
//   arguments; Up and Down recall earlier lines, Ctrl-R searches them back as readline's does,
//   and with setHistoryFile() the history is read when run() starts (a missing file is fine) and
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
  // The candidates for the word before the cursor, `partial` as it splits (without its quotes),
  // after the words `before` it.
  using Completer =
      std::function<std::vector<std::string>(const Arguments& before, std::string_view partial)>;

  // `name` starts the console's messages.
  explicit Console(std::string name);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Adds a command, in constant time. False, and nothing added, for a name that is taken, empty,
  // or holds a blank, a control byte (a tab, a newline, ESC, NUL, ...), a C1 control or bytes
  // that are not valid UTF-8.
  bool add(std::string name, Command command, std::string help);
  // The same for a handler of another form, called with the line's words (see Arguments):
  //   []() { ... }                                   no words
  //   [](const pelm_tools::Arguments& words) { ... }  the words, and words.line()
  //   [](std::string key, int count) { ... }          each word converted: std::string, or an
  //                                                   integral or floating type written in
  //                                                   decimal: one optional sign, digits, and
  //                                                   for a floating type a fraction and an
  //                                                   exponent (no nan, inf or hexadecimal);
  //                                                   "-0" is 0 for an unsigned type
  //   [](std::string key, std::vector<std::string> rest) { ... }   the remaining words last
  // A wrong number of words, a word that is no number or is out of range, or an unterminated
  // quote is reported as "<name>: <command>: <what is wrong>", naming the word, and the
  // handler is not called.
  // Its usage, from its parameters ("usage: incr WORD [N]"), follows every report of what is
  // wrong with the words.
  template <typename F, typename = std::enable_if_t<!std::is_convertible_v<F, Command>>>
  bool add(std::string name, F handler, std::string help) {
    std::optional<std::string> usage = internal::UsageOf<internal::HandlerTypes<F>>::get();
    return addCommand(std::move(name), Command(internal::commandOf(std::move(handler))),
                      std::move(help), std::move(usage), nullptr);
  }
  // The same with declared options (see Syntax): the handler takes const Arguments&, whose
  // flag() and option() give the options and whose words are the positionals, or typed
  // parameters that take the positionals. -h and --help write the usage and the option list to
  // out() instead of running the command (unless the syntax declares h or help); every report
  // of what is wrong is followed by "usage: NAME USAGE" on standard error; `help NAME` writes
  // the help text, the usage and the options.
  template <typename F>
  bool add(std::string name, F handler, std::string help, Syntax syntax) {
    auto declared = std::make_shared<const Syntax>(std::move(syntax));
    return addCommand(std::move(name), Command(internal::commandOf(std::move(handler), declared)),
                      std::move(help), declared->usage(), declared);
  }
  // A sub-console, as a command `name`: `name` alone enters `sub`, whose prompt, commands and
  // completion then take the lines, until sub.stop() or the end of input returns to this
  // console; `name COMMAND ARGS` runs one command of `sub` without entering it. `sub` must
  // outlive this console. False, and nothing added, as for add() above, and for this console
  // itself.
  bool add(std::string name, Console& sub, std::string help);
  // At a terminal, Tab after the command's name (and a blank) completes the word before the
  // cursor: for a command with a Syntax, a word that starts with "-" to its long options and
  // the word after an option with choices to those (also after "--name="); after a
  // sub-console's name, as that sub-console completes its own lines; after help, to a command
  // or topic; otherwise to the candidates that `completer` gives, as far as they agree, and a
  // second Tab lists them; a candidate is written so that it splits back to itself, a backslash
  // before each blank, quote and backslash, and each run of control bytes (a newline, a tab, ESC,
  // ...), C1 controls or bytes that are not UTF-8 as $'...', escaped there (\n, \t, \r, \xHH):
  // nothing a completer offers can end the line or reach the terminal as it is.
  // False, and nothing set, for a command that does not exist.
  bool setCompleter(std::string_view command, Completer completer);
  // The whole help text of the command `name`, or nullptr where there is none.
  const std::string* helpOf(std::string_view name) const;
  // The prompt, "$: " until set.
  void setPrompt(std::string prompt);
  // Where the history is kept at a terminal; none until set.
  void setHistoryFile(std::string path);
  void onUnknown(UnknownHandler handler);
  // Written, with a newline after it unless it ends with one, once when run() starts.
  void setIntro(std::string intro);
  // Called for each empty line (blanks only), which otherwise does nothing.
  void onEmptyLine(std::function<void()> handler);
  // Where the running command should write: the stream that run(in, out, err) was given, and
  // std::cout under run(), or when no run() is running.
  std::ostream& out() const;

  // Runs the loop on the standard streams, or on the caller's; see above.
  int run();
  int run(std::istream& in, std::ostream& out, std::ostream& err);
  // Carries out one line as run() would, without a prompt.
  void execute(std::string_view line);
  // Ends run() once the command that calls it returns.
  void stop();
  // Whether Ctrl-C (a SIGINT) has come while the running command runs: a command that runs long
  // checks it and returns early. See the conventions above.
  bool interrupted() const;
  // Writes `text`, with a newline after it unless it ends with one, from any thread, without
  // ever landing inside a line: while run() waits for a line at a terminal, above the line
  // being typed, which is drawn again below it with its prompt, the cursor where it was; while
  // run() waits on other input, at once, on a line of its own after the prompt, which follows
  // it again; while a command runs, once it returns, before the next prompt (or when run()
  // ends). With no run() running it goes to standard output at once, and while a sub-console
  // that this console entered runs, to that sub-console's. Over a caller's streams, it is
  // written to `out` by the calling thread while run() waits on `in`: the two must not share
  // a stream buffer then.
  void print(std::string_view text);

  // The commands' names, in the order added.
  std::vector<std::string> names() const;

  // A help topic: `help NAME` writes `text`, and `help` lists NAME among the topics after the
  // commands. False, and nothing added, for a name that add() would refuse, or that a command,
  // help itself or another topic has.
  bool addTopic(std::string name, std::string text);

 private:
  struct Entry {
    std::string name;
    Command command;
    std::string help;
    Completer completer;
    std::optional<std::string> usage;      // after the name, where it is known
    std::shared_ptr<const Syntax> syntax;  // the options it declares, if any
    Console* sub = nullptr;                // the sub-console that it enters, if any
  };
  // What Tab completes `typed` to: a command's name, or its arguments (long options, an
  // option's choices, the completer's candidates, a sub-console's own line).
  internal::Completions completionsOf(std::string_view typed) const;
  internal::Completions argumentCompletionsOf(std::string_view typed, std::size_t nameEnd) const;
  bool addCommand(std::string name, Command command, std::string help,
                  std::optional<std::string> usage, std::shared_ptr<const Syntax> syntax);
  // "usage: NAME USAGE", and the option list, where the entry has them.
  static void writeUsage(const Entry& entry, std::ostream& out);
  // The command named `name`, in constant time.
  const Entry* find(std::string_view name) const;
  // The one decision of what a line comes to: a command, help, onUnknown or a report.
  void carryOut(std::string_view line, std::ostream& out, std::ostream& errors);
  void writeHelp(std::ostream& out) const;
  // `help`, its first line indented by nothing and the later ones by `indent` columns.
  static void writeHelpText(std::string_view help, std::size_t indent, std::ostream& out);
  // Runs the command, and reports what it throws on `errors`; -h writes the usage on `out`.
  void runCommand(const Entry& entry, std::string_view argument, std::ostream& out,
                  std::ostream& errors);
  // Runs `body`, the program's code for `command` (empty for a hook), and reports what it
  // throws.
  void guarded(std::string_view command, const std::function<void()>& body,
               std::ostream& errors) const;

  std::string name_;
  std::string shownName_;  // name_ as its messages show it, escaped
  std::string prompt_ = "$: ";
  std::string historyFile_;
  std::vector<std::string> history_;  // the lines entered, kept across runs without a file
  UnknownHandler unknown_;
  std::string intro_;
  std::function<void()> emptyLine_;
  // The running run()'s streams; null under run() for `in_` (the standard streams), and when
  // no run() is running.
  std::istream* in_ = nullptr;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  // In the order added; a deque, so that adding a command moves none, not even the one that
  // runs and adds it.
  std::deque<Entry> commands_;
  std::unordered_map<std::string_view, const Entry*> index_;  // names into commands_
  bool running_ = false;
  std::unique_ptr<internal::PrintChannel> printing_;         // what print() prints through
  std::vector<std::pair<std::string, std::string>> topics_;  // name and text, in the order added

  friend class ConsoleCommands;
};

// A completer of file paths, for a command's positional or an option's value: the files and
// folders whose names start as the partial path's last part, in its folder (the working
// directory for a name alone), each folder with a "/" after it, in order; files whose names
// start with "." only where the partial name does.
//   console.setCompleter("load", pelm_tools::completePaths);
std::vector<std::string> completePaths(const Arguments& before, std::string_view partial);

}  // namespace pelm_tools

#endif  // C++17
#endif  // PELM_TOOLS_CONSOLE_H_
