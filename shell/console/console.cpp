// The console/ folder: pelm_tools::Console, named commands with help and completion on the loop.
// It may include loop/ and report/ (and, through them, input/); nothing else includes it.

#include "pelm_tools/console.h"

#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <utility>

#include "console/grammar.h"
#include "console/interrupts.h"
#include "loop/loop.h"
#include "loop/print_channel.h"
#include "report/escaping.h"
#include "report/report.h"

namespace pelm_tools {

namespace {

using internal::blankFrom;
using internal::trimmed;
using internal::wordFrom;

using internal::kHelp;
// The built-in help's own help, which `help help` writes and `help` lists.
constexpr std::string_view kHelpOfHelp =
    "list the commands, or show one's help: help [NAME]\n"
    "help alone lists each command with the first line of its help, then the help topics;\n"
    "help NAME writes the whole help of the command or topic NAME.";

}  // namespace

// The loop's lines carried out through one console, its help on `out` and its reports on
// `errors`.
class ConsoleCommands final : public internal::LineCommands {
 public:
  ConsoleCommands(Console& console, std::istream* in, std::ostream& out, std::ostream& errors)
      : console_(console),
        out_(out),
        errors_(errors),
        in_(in),
        previousIn_(console.in_),
        previousOut_(console.out_),
        previousErr_(console.err_) {}
  ~ConsoleCommands() {
    console_.in_ = previousIn_;
    console_.out_ = previousOut_;
    console_.err_ = previousErr_;
  }
  ConsoleCommands(const ConsoleCommands&) = delete;
  ConsoleCommands& operator=(const ConsoleCommands&) = delete;

  void begin() override {
    console_.running_ = true;
    console_.in_ = in_;
    console_.out_ = &out_;
    console_.err_ = &errors_;
    if (!console_.intro_.empty()) {
      out_ << console_.intro_;
      if (console_.intro_.back() != '\n') {
        out_ << '\n';
      }
      out_.flush();
    }
  }
  bool keepGoing() const override { return console_.running_; }

  void carryOut(std::string_view line, bool inBuffer) override {
    if (inBuffer) {
      // The argument must outlive the line's place in the source: the command may read input.
      held_.assign(line);
      line = held_;
    }
    console_.carryOut(line, out_, errors_);
  }

  // A line that starts with blanks and then a word longer than every name, with no blank yet,
  // names no command, whatever follows; unless the program takes unknown lines whole.
  std::size_t collectLimit(std::string_view start) const override {
    const std::size_t word = wordFrom(start, 0);
    if (console_.unknown_ || word == start.size() || blankFrom(start, word) != start.size()) {
      return std::numeric_limits<std::size_t>::max();
    }
    std::size_t longest = kHelp.size();
    for (const Console::Entry& entry : console_.commands_) {
      longest = std::max(longest, entry.name.size());
    }
    return word + longest;
  }

  // The report of the first word; the rest of the line after it is read and dropped.
  bool reportUnnamed(std::string_view start, internal::LinePieces& rest) override {
    internal::StreamedReport report(errors_, internal::noCommandOpening(console_.shownName_));
    report.append(start.substr(wordFrom(start, 0)));
    bool wordEnded = false;
    internal::LineRead more = internal::LineRead::longLine;
    while (more == internal::LineRead::longLine) {
      std::string_view piece;
      more = rest.nextPiece(piece);
      if (!wordEnded) {
        const std::size_t end = blankFrom(piece, 0);
        report.append(piece.substr(0, end));
        wordEnded = end != piece.size();
      }
    }
    report.finish();
    return more != internal::LineRead::error;
  }

  internal::Completions completions(std::string_view typed) const override {
    return console_.completionsOf(typed);
  }

 private:
  Console& console_;
  std::ostream& out_;
  std::ostream& errors_;
  std::istream* in_;  // null for the standard streams
  // An outer run's streams, for a run inside a command.
  std::istream* previousIn_;
  std::ostream* previousOut_;
  std::ostream* previousErr_;
  std::string held_;  // a line taken from the source's buffer, while its command runs
};

Console::Console(std::string name)
    : name_(std::move(name)),
      shownName_(internal::escapedForTerminal(name_)),
      printing_(std::make_unique<internal::PrintChannel>()) {}

Console::~Console() = default;

void Console::print(std::string_view text) { printing_->print(text); }

bool Console::add(std::string name, Command command, std::string help) {
  return addCommand(std::move(name), std::move(command), std::move(help), std::nullopt, nullptr);
}

bool Console::addCommand(std::string name, Command command, std::string help,
                         std::optional<std::string> usage, std::shared_ptr<const Syntax> syntax) {
  if (name.empty() || name.find(' ') != std::string::npos || !internal::printableAsItIs(name) ||
      find(name) != nullptr) {
    return false;
  }
  const Entry& added = commands_.emplace_back(Entry{std::move(name),
                                                    std::move(command),
                                                    std::move(help),
                                                    {},
                                                    std::move(usage),
                                                    std::move(syntax)});
  index_.emplace(added.name, &added);
  return true;
}

void Console::writeUsage(const Entry& entry, std::ostream& out) {
  if (!entry.usage) {
    return;
  }
  out << "usage: " << entry.name << (entry.usage->empty() ? "" : " ") << *entry.usage << '\n';
  if (entry.syntax != nullptr) {
    out << entry.syntax->optionList();
  }
}

void Console::setPrompt(std::string prompt) { prompt_ = std::move(prompt); }

void Console::setHistoryFile(std::string path) { historyFile_ = std::move(path); }

void Console::onUnknown(UnknownHandler handler) { unknown_ = std::move(handler); }

int Console::run() {
  const internal::InterruptRelay interrupts;
  ConsoleCommands commands(*this, nullptr, std::cout, std::cerr);
  internal::LoopSettings settings;
  settings.program = shownName_.c_str();
  settings.prompt = prompt_;
  settings.historyFile = historyFile_;
  settings.keptLines = &history_;
  settings.printing = printing_.get();
  settings.interruptDropsTheLine = true;
  return internal::runOnStandardStreams(commands, settings);
}

int Console::run(std::istream& in, std::ostream& out, std::ostream& err) {
  const internal::InterruptRelay interrupts;
  ConsoleCommands commands(*this, &in, out, err);
  internal::LoopSettings settings;
  settings.program = shownName_.c_str();
  settings.prompt = prompt_;
  settings.printing = printing_.get();
  return internal::runOnStreams(commands, settings, in, out, err);
}

void Console::execute(std::string_view line) { carryOut(line, std::cout, std::cerr); }

void Console::carryOut(std::string_view line, std::ostream& out, std::ostream& errors) {
  line = trimmed(line);
  if (line.empty()) {
    if (emptyLine_) {
      guarded(
          "", [&] { emptyLine_(); }, errors);
    }
    return;
  }
  const std::size_t nameEnd = blankFrom(line, 0);
  const std::string_view word = line.substr(0, nameEnd);
  const std::string_view argument = line.substr(wordFrom(line, nameEnd));
  if (const Entry* entry = find(word)) {
    runCommand(*entry, argument, out, errors);
  } else if (word == kHelp) {
    if (argument.empty()) {
      writeHelp(out);
    } else if (const Entry* named = find(argument)) {
      writeHelpText(named->help, 0, out);
      if (named->syntax != nullptr) {
        writeUsage(*named, out);  // a typed handler's help text says its words already
      }
    } else if (argument == kHelp) {
      writeHelpText(kHelpOfHelp, 0, out);
    } else if (const auto topic = std::find_if(topics_.begin(), topics_.end(),
                                               [&](const std::pair<std::string, std::string>& t) {
                                                 return t.first == argument;
                                               });
               topic != topics_.end()) {
      writeHelpText(topic->second, 0, out);
    } else {
      internal::reportNoCommand(shownName_, argument, errors);
    }
  } else if (unknown_) {
    unknown_(line);
  } else {
    internal::reportNoCommand(shownName_, word, errors);
  }
}

void Console::runCommand(const Entry& entry, std::string_view argument, std::ostream& out,
                         std::ostream& errors) {
  // Under run(), Ctrl-C interrupts the command rather than ending the program.
  std::optional<internal::CommandInterrupts> interrupts;
  if (out_ != nullptr) {
    interrupts.emplace();
  }
  // One reference for the body to capture, so that its std::function holds it in place rather
  // than on the heap: every line comes through here.
  struct Call {
    const Entry& entry;
    std::string_view argument;
    std::ostream& out;
    bool wrongWords;
  } call{entry, argument, out, false};
  guarded(
      entry.name,
      [&call] {
        try {
          call.entry.command(call.argument);  // adding moves no command
        } catch (const internal::HelpRequested&) {
          writeUsage(call.entry, call.out);
          call.out.flush();
        } catch (const ArgumentError&) {
          call.wrongWords = true;
          throw;
        }
      },
      errors);
  if (call.wrongWords && entry.usage) {
    errors << "usage: " << entry.name << (entry.usage->empty() ? "" : " ") << *entry.usage << '\n'
           << std::flush;
  }
}

void Console::guarded(std::string_view command, const std::function<void()>& body,
                      std::ostream& errors) const {
  // What the program's code throws is its failure, reported; the console goes on. Running out
  // of memory ends run() as it does anywhere else.
  const auto report = [&](std::string_view what) {
    errors << shownName_ << ": ";
    if (!command.empty()) {
      errors << internal::escapedForTerminal(command) << ": ";
    }
    errors << internal::escapedForTerminal(what) << '\n' << std::flush;
  };
  try {
    body();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    report(failure.what());
  } catch (...) {
    report("unknown error");
  }
}

bool Console::add(std::string name, Console& sub, std::string help) {
  if (&sub == this) {
    return false;
  }
  const std::string added = name;
  const bool done = add(
      std::move(name),
      [this, &sub](std::string_view rest) {
        if (!rest.empty()) {
          // One command of the sub-console, whose out() is this console's meanwhile.
          struct Lent {
            Console& sub;
            std::ostream* out;
            std::ostream* err;
            ~Lent() {
              sub.out_ = out;
              sub.err_ = err;
            }
          } const lent{sub, sub.out_, sub.err_};
          std::ostream& errors = err_ != nullptr ? *err_ : std::cerr;
          sub.out_ = &out();
          sub.err_ = &errors;
          sub.carryOut(rest, out(), errors);
          return;
        }
        // What is printed here meanwhile is printed there, where the lines are read.
        const internal::PrintChannel::Forward forward(*printing_, *sub.printing_);
        if (in_ != nullptr) {
          sub.run(*in_, *out_, *err_);
        } else {
          sub.run();
        }
      },
      std::move(help));
  if (done) {
    const_cast<Entry*>(find(added))->sub = &sub;  // the entries are the deque's own
  }
  return done;
}

void Console::setIntro(std::string intro) { intro_ = std::move(intro); }

void Console::onEmptyLine(std::function<void()> handler) { emptyLine_ = std::move(handler); }

std::ostream& Console::out() const { return out_ != nullptr ? *out_ : std::cout; }

void Console::stop() { running_ = false; }

bool Console::interrupted() const { return internal::CommandInterrupts::interrupted(); }

bool Console::setCompleter(std::string_view command, Completer completer) {
  const auto found = index_.find(command);
  if (found == index_.end()) {
    return false;
  }
  // The entries are the deque's own, found through the index.
  const_cast<Entry*>(found->second)->completer = std::move(completer);
  return true;
}

const std::string* Console::helpOf(std::string_view name) const {
  const Entry* entry = find(name);
  return entry != nullptr ? &entry->help : nullptr;
}

std::vector<std::string> Console::names() const {
  std::vector<std::string> names;
  for (const Entry& entry : commands_) {
    names.push_back(entry.name);
  }
  return names;
}

const Console::Entry* Console::find(std::string_view name) const {
  const auto found = index_.find(name);
  return found != index_.end() ? found->second : nullptr;
}

namespace {

// The locale that the environment names (LC_ALL, LC_CTYPE, LANG), for the character type alone;
// made once, and never the program's: a program that has not called setlocale() runs in "C".
locale_t environmentLocale() {
  static const locale_t named = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  return named;
}

// The columns that `name` takes at a terminal: its characters' display widths, in the thread's
// locale where it reads multibyte text, else in the one that the environment names; one a byte
// where neither reads UTF-8 (a name is valid UTF-8).
std::size_t displayWidth(std::string_view name) {
  const locale_t environment = environmentLocale();
  const bool useEnvironment = MB_CUR_MAX == 1 && environment != static_cast<locale_t>(nullptr);
  const locale_t previous = useEnvironment ? ::uselocale(environment) : locale_t{};
  std::mbstate_t state{};
  std::size_t width = 0;
  for (std::size_t at = 0; at < name.size();) {
    wchar_t character = 0;
    const std::size_t length = std::mbrtowc(&character, name.data() + at, name.size() - at, &state);
    if (length == 0 || length > name.size() - at) {
      width = name.size();  // the locale does not read UTF-8
      break;
    }
    const int columns = ::wcwidth(character);
    width += columns > 0 ? static_cast<std::size_t>(columns) : 0;
    at += length;
  }
  if (useEnvironment) {
    ::uselocale(previous);
  }
  return width;
}

}  // namespace

void Console::writeHelpText(std::string_view help, std::size_t indent, std::ostream& out) {
  // Each line of the text escaped, the later ones indented to the column of the first.
  for (;;) {
    const std::size_t end = std::min(help.find('\n'), help.size());
    out << internal::escapedForTerminal(help.substr(0, end)) << '\n';
    if (end == help.size()) {
      break;
    }
    help.remove_prefix(end + 1);
    out << std::string(indent, ' ');
  }
}

void Console::writeHelp(std::ostream& out) const {
  const bool ownHelp = find(kHelp) != nullptr;
  std::size_t width = ownHelp ? 0 : kHelp.size();
  for (const Entry& entry : commands_) {
    width = std::max(width, displayWidth(entry.name));
  }
  const auto line = [&](std::string_view name, std::string_view help) {
    // The first line of each text; `help NAME` shows the rest.
    out << name << std::string(width - displayWidth(name) + 2, ' ');
    writeHelpText(help.substr(0, std::min(help.find('\n'), help.size())), width + 2, out);
  };
  for (const Entry& entry : commands_) {
    line(entry.name, entry.help);
  }
  if (!ownHelp) {
    line(kHelp, kHelpOfHelp);
  }
  if (!topics_.empty()) {
    out << "help topics:";
    for (const auto& [name, text] : topics_) {
      out << "  " << name;
    }
    out << '\n';
  }
}

bool Console::addTopic(std::string name, std::string text) {
  const bool taken =
      find(name) != nullptr || name == kHelp ||
      std::any_of(topics_.begin(), topics_.end(),
                  [&](const std::pair<std::string, std::string>& t) { return t.first == name; });
  if (name.empty() || name.find(' ') != std::string::npos || !internal::printableAsItIs(name) ||
      taken) {
    return false;
  }
  topics_.emplace_back(std::move(name), std::move(text));
  return true;
}

namespace internal {

std::string quotedForMessage(std::string_view word) {
  // Built in place: g++ 12 at -O3 warns of overlapping copies in "'" + text + "'".
  std::string quoted(1, '\'');
  quoted += escapedForTerminal(word);
  quoted += '\'';
  return quoted;
}

void throwArgumentError(const std::string& what) { throw ArgumentError(what); }

bool truthOf(const std::string& word) {
  std::string lower;
  for (const char c : word) {
    lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (const char* yes : {"true", "yes", "on", "1"}) {
    if (lower == yes) {
      return true;
    }
  }
  for (const char* no : {"false", "no", "off", "0"}) {
    if (lower == no) {
      return false;
    }
  }
  throwArgumentError(quotedForMessage(word) +
                     " is not a truth value (true/false, yes/no, on/off, 1/0)");
}

void throwWrongCount(std::size_t wanted, bool orMore, std::size_t given) {
  const auto words = [](std::size_t count) {
    return std::to_string(count) + (count == 1 ? " argument" : " arguments");
  };
  throwArgumentError(std::string("expects ") + (orMore ? "at least " : "") + words(wanted) +
                     ", got " + std::to_string(given));
}

}  // namespace internal

}  // namespace pelm_tools
