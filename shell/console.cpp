/*
 * Keeps a table of named commands in the order they were added and runs them from lines of text.
 * ConsoleCommands adapts a Console to the line loop that run() starts on the standard streams:
 * carryOut passes a line to execute, which splits it into a first word and an argument. A
 * registered command is preferred, then the built-in help, then the unknown handler, then a report
 * on standard error. The loop's keepGoing reads running_, which begin sets and stop clears, so a
 * command ends the loop by calling stop.
 */
#include "pelm_tools/console.h"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <limits>
#include <utility>

#include "loop.h"
#include "report.h"

namespace pelm_tools {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// The loop's lines carried out through one console.
class ConsoleCommands final : public internal::LineCommands {
 public:
  explicit ConsoleCommands(Console& console) : console_(console) {}

  void begin() override { console_.running_ = true; }
  bool keepGoing() const override { return console_.running_; }
  // A console takes lines of any length whole: an argument may be long.
  std::size_t longestName() const override { return std::numeric_limits<std::size_t>::max(); }
  void carryOut(std::string& line) override { console_.execute(line); }
  std::vector<std::string_view> completions(std::string_view typed) const override {
    std::vector<std::string_view> names;
    if (typed.find_first_of(kBlanks) != std::string_view::npos) {
      return names;  // only the first word names a command
    }
    for (const Console::Entry& entry : console_.commands_) {
      // An empty typed matches every name, and a name shorter than typed matches none. The views
      // point into the entries, so they hold only while those stay in place.
      if (entry.name.compare(0, typed.size(), typed) == 0) {
        names.push_back(entry.name);
      }
    }
    // A registered help was listed above and also overrides the built-in in execute.
    if (console_.find("help") == nullptr &&
        std::string_view("help").substr(0, typed.size()) == typed) {
      names.push_back("help");
    }
    return names;
  }

 private:
  Console& console_;
};

Console::Console(std::string name) : name_(std::move(name)) {}

bool Console::add(std::string name, Command command, std::string help) {
  // The length 4 keeps the NUL in the set. A name with a blank could never be matched, since
  // execute ends the word at the first one.
  if (name.empty() || name.find_first_of(std::string_view(" \t\n\0", 4)) != std::string::npos ||
      find(name) != nullptr) {
    return false;
  }
  commands_.push_back({std::move(name), std::move(command), std::move(help)});
  return true;
}

void Console::setPrompt(std::string prompt) { prompt_ = std::move(prompt); }

void Console::setHistoryFile(std::string path) { historyFile_ = std::move(path); }

void Console::onUnknown(UnknownHandler handler) { unknown_ = std::move(handler); }

int Console::run() {
  ConsoleCommands commands(*this);
  internal::LoopSettings settings;
  settings.program = name_.c_str();
  settings.prompt = prompt_;
  settings.historyFile = historyFile_;
  return internal::runOnStandardStreams(commands, settings);
}

void Console::execute(std::string_view line) {
  line = trimmed(line);
  if (line.empty()) {
    return;
  }
  const std::size_t nameEnd = std::min(line.find_first_of(kBlanks), line.size());
  const std::string_view word = line.substr(0, nameEnd);
  std::string_view argument = line.substr(nameEnd);
  // For "add  a b" the word is "add" and the argument "a b": inner blanks stay. With no argument,
  // min turns npos into 0 and leaves it empty.
  argument.remove_prefix(std::min(argument.find_first_not_of(kBlanks), argument.size()));
  if (const Entry* entry = find(word)) {
    // A copy, so that a command that adds commands cannot pull the one running from under it.
    const Command command = entry->command;
    command(argument);
  } else if (word == "help") {
    writeHelp();
  } else if (unknown_) {
    // The handler gets the whole trimmed line, not just its first word.
    unknown_(line);
  } else {
    internal::reportNoCommand(name_, word, std::cerr);
  }
}

void Console::stop() { running_ = false; }

std::vector<std::string> Console::names() const {
  std::vector<std::string> names;
  for (const Entry& entry : commands_) {
    names.push_back(entry.name);
  }
  return names;
}

const Console::Entry* Console::find(std::string_view name) const {
  const auto found = std::find_if(commands_.begin(), commands_.end(),
                                  [&](const Entry& entry) { return entry.name == name; });
  return found != commands_.end() ? &*found : nullptr;
}

// Pads names to the longest plus two: beside "status", "go" gets 6 - 2 + 2 = 6 spaces, so both
// help texts start after 8 characters.
void Console::writeHelp() const {
  std::size_t width = 0;
  for (const Entry& entry : commands_) {
    width = std::max(width, entry.name.size());
  }
  for (const Entry& entry : commands_) {
    std::cout << entry.name << std::string(width - entry.name.size() + 2, ' ') << entry.help
              << '\n';
  }
}

}  // namespace pelm_tools
