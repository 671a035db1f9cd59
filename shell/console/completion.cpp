// What Tab completes a console's line to: command names, a command's arguments (its declared
// options and their choices, its completer's candidates, a sub-console's own line), help's
// word, and file paths.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/grammar.h"
#include "input/line_source.h"
#include "pelm_tools/console.h"

namespace pelm_tools {

namespace {

using internal::blankFrom;
using internal::wordFrom;

using internal::kHelp;

// An empty start matches every text, and a text shorter than start never matches, because substr
// stops at the text's end: "he" against "help" compares unequal.
bool startsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

// Each continuation is a whole line, not just the missing letters. Until a blank is typed, the
// line is a command name in progress, so an empty line is offered every command.
internal::Completions Console::completionsOf(std::string_view typed) const {
  internal::Completions found;
  const std::size_t nameEnd = blankFrom(typed, 0);
  if (nameEnd != typed.size()) {
    return argumentCompletionsOf(typed, nameEnd);
  }
  for (const Entry& entry : commands_) {
    if (startsWith(entry.name, typed)) {
      found.continuations.push_back(entry.name);
    }
  }
  // A command of the program's own named help takes the built-in's place and was already offered
  // by the loop above, so adding the word here would list it twice.
  if (find(kHelp) == nullptr && startsWith(kHelp, typed)) {
    found.continuations.emplace_back(kHelp);
  }
  return found;
}

namespace {

// The long options of `syntax` that start with `word` ("--" and what follows), and the choices
// of an option's value after "--name=".
std::vector<std::string> optionCompletions(const Syntax& syntax, std::string_view word) {
  // The word must start with "--", as both calls ensure, since the two substr calls below skip
  // those two characters. For "--format=j", equals is 8, the name compared is "format", and a
  // choice "json" is offered as "--format=json".
  std::vector<std::string> offered;
  if (const std::size_t equals = word.find('='); equals != std::string_view::npos) {
    for (const Syntax::Option& option : syntax.options()) {
      if (word.substr(2, equals - 2) == option.longName) {
        for (const std::string& choice : option.choices) {
          if (startsWith(choice, word.substr(equals + 1))) {
            offered.push_back(std::string(word.substr(0, equals + 1)) + choice);
          }
        }
      }
    }
    return offered;
  }
  for (const Syntax::Option& option : syntax.options()) {
    const std::string name = "--" + option.longName;
    if (startsWith(name, word)) {
      offered.push_back(name);
    }
  }
  if (syntax.helpIsBuiltIn() && startsWith("--help", word)) {
    offered.emplace_back("--help");
  }
  return offered;
}

// The option that the word `before` names when it waits for its value: "-f" or "--format".
const Syntax::Option* optionWaitingFor(const Syntax& syntax, std::string_view before) {
  // Options without a value name never wait, and a shortName of 0 means there is no short form.
  // The comparison is exact, so "--format=json", which already carries its value, matches nothing.
  for (const Syntax::Option& option : syntax.options()) {
    if (!option.valueName.empty() &&
        (before == "--" + option.longName ||
         (option.shortName != 0 && before == std::string("-") + option.shortName))) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

internal::Completions Console::argumentCompletionsOf(std::string_view typed,
                                                     std::size_t nameEnd) const {
  internal::Completions found;
  const Entry* entry = find(typed.substr(0, nameEnd));
  const std::size_t argumentStart = wordFrom(typed, nameEnd);
  if (entry == nullptr && typed.substr(0, nameEnd) == kHelp) {
    // help's one word: a command, help itself or a topic.
    const std::string_view word = typed.substr(argumentStart);
    // A blank after the word means that a second one has begun, for which there is nothing to
    // offer.
    if (blankFrom(word, 0) != word.size()) {
      return found;
    }
    // The word holds no blank here, so this call takes the command-name path and does not come
    // back to this method.
    found = completionsOf(word);
    for (const auto& [name, text] : topics_) {
      if (startsWith(name, word)) {
        found.continuations.push_back(name);
      }
    }
    // The names complete the word alone, so what was typed before it goes back in front: for "help
    // gr", "grep" becomes "help grep".
    for (std::string& continuation : found.continuations) {
      continuation.insert(0, typed.substr(0, argumentStart));
    }
    found.shownFrom = argumentStart;
    return found;
  }
  if (entry == nullptr) {
    return found;
  }
  if (entry->sub != nullptr) {
    // What follows a sub-console's name is a line of the sub-console's own.
    found = entry->sub->completionsOf(typed.substr(argumentStart));
    for (std::string& continuation : found.continuations) {
      continuation.insert(0, typed.substr(0, argumentStart));
    }
    // Added rather than assigned, because the sub-console counted from the start of its own line.
    // For "db get k" its 4 becomes 7 here, and deeper nesting adds up the same way.
    found.shownFrom += argumentStart;
    return found;
  }
  if (!entry->completer && entry->syntax == nullptr) {
    return found;
  }
  const std::string_view argument = typed.substr(argumentStart);
  const std::size_t lastWord = internal::lastWordStart(argument);
  if (lastWord == std::string_view::npos) {
    return found;  // inside an open quote
  }
  const Arguments before = internal::argumentsOf(argument.substr(0, lastWord));
  const Arguments partial = internal::argumentsOf(argument.substr(lastWord));
  const std::string word = partial.empty() ? std::string() : partial[0];
  // Everything before the last word stays exactly as typed; only that word is replaced by a
  // candidate.
  const std::string start(typed.substr(0, argumentStart + lastWord));
  std::vector<std::string> offered;
  // The check for an empty list comes first, as size() - 1 would wrap around with no words before.
  const Syntax::Option* waiting = entry->syntax != nullptr && !before.empty()
                                      ? optionWaitingFor(*entry->syntax, before[before.size() - 1])
                                      : nullptr;
  // The order matters: the choices of a waiting option win even over a word that starts with "--".
  // A waiting option without choices falls through to the cases below, so the completer can still
  // offer its value.
  if (waiting != nullptr && !waiting->choices.empty()) {
    for (const std::string& choice : waiting->choices) {
      if (startsWith(choice, word)) {
        offered.push_back(choice);
      }
    }
  } else if (entry->syntax != nullptr && startsWith(word, "--")) {
    offered = optionCompletions(*entry->syntax, word);
  } else if (entry->syntax != nullptr && word == "-") {
    offered = optionCompletions(*entry->syntax, "--");
  } else if (entry->completer) {
    offered = entry->completer(before, word);
  }
  // Candidates are plain text, while the line needs them in its own written form, so each is
  // converted before it is joined on.
  for (const std::string& candidate : offered) {
    found.continuations.push_back(start + internal::writtenAsWord(candidate));
  }
  found.shownFrom = start.size();
  return found;
}

// The partial word is split after its last slash: "src/ma" lists "src/" for names starting with
// "ma", and "ma" alone lists the current directory. A folder that can't be opened offers nothing.
std::vector<std::string> completePaths(const Arguments& /*before*/, std::string_view partial) {
  const std::size_t slash = partial.rfind('/');
  const std::string folder(slash == std::string_view::npos ? "" : partial.substr(0, slash + 1));
  const std::string_view start = partial.substr(folder.size());
  std::vector<std::string> paths;
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) {
    return paths;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || (name.front() == '.' && !startsWith(start, ".")) ||
        !startsWith(name, start)) {
      continue;  // hidden files only where the word asks for them
    }
    std::string path = folder + std::string(name);
    struct stat status = {};
    // stat follows symbolic links, so a link to a directory gets the slash too. An entry whose
    // stat fails, such as a dangling link, is still offered, without one.
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      path += '/';
    }
    paths.push_back(std::move(path));
  }
  ::closedir(listing);
  // readdir promises no order, so sorting keeps the offers the same from one Tab to the next.
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace pelm_tools
