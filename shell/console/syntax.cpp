// A command's declared options and positionals, and the reading of its words by them.

#include <algorithm>
#include <string>
#include <utility>

#include "pelm_tools/arguments.h"
#include "report/escaping.h"

namespace pelm_tools {

namespace {

// "'--max'" or "'-n'", as messages name an option.
std::string named(const Syntax::Option& option, bool asLong) {
  // `asLong` tells how the user typed the option, so that a message names it the same way.
  return asLong || option.shortName == 0 ? "'--" + option.longName + "'"
                                         : std::string("'-") + option.shortName + "'";
}

// Whether `word` starts as a negative number does: a positional, not an option.
bool negativeNumber(const std::string& word) {
  // Looks at the first digit only: -5 and -5x pass, while - and -.5 do not.
  return word.size() > 1 && word[0] == '-' && word[1] >= '0' && word[1] <= '9';
}

}  // namespace

// The empty value name is what makes this a flag: parsedBy(), usage() and optionList() all test
// for it.
Syntax& Syntax::flag(char shortName, std::string longName, std::string help) {
  options_.push_back({shortName, std::move(longName), {}, std::move(help), {}});
  return *this;
}

// A `shortName` of 0 declares a long-only option. With `choices` empty, any value is accepted.
Syntax& Syntax::option(char shortName, std::string longName, std::string valueName,
                       std::string help, std::vector<std::string> choices) {
  options_.push_back(
      {shortName, std::move(longName), std::move(valueName), std::move(help), std::move(choices)});
  return *this;
}

// Declaration order matters, as parsedBy() matches the words to the positionals from left to
// right.
Syntax& Syntax::positional(std::string name, bool required) {
  positionals_.push_back({std::move(name), required});
  return *this;
}

// Declaring either -h or --help turns off both built-in forms: the one left undeclared is then an
// unknown option.
bool Syntax::helpIsBuiltIn() const {
  return std::none_of(options_.begin(), options_.end(), [](const Option& option) {
    return option.shortName == 'h' || option.longName == "help";
  });
}

// One line, options first, each by its short name if it has one: "[-n N] [--max N] FILE [OUT]".
// The built-in help is not shown.
std::string Syntax::usage() const {
  std::string usage;
  const auto add = [&](const std::string& part) { usage += (usage.empty() ? "" : " ") + part; };
  for (const Option& option : options_) {
    std::string shown =
        option.shortName != 0 ? std::string("-") + option.shortName : "--" + option.longName;
    if (!option.valueName.empty()) {
      shown += " " + option.valueName;
    }
    add("[" + shown + "]");
  }
  for (const Positional& positional : positionals_) {
    add(positional.required ? positional.name : "[" + positional.name + "]");
  }
  return usage;
}

std::string Syntax::optionList() const {
  if (options_.empty()) {
    return {};  // -h alone is no list
  }
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Option& option : options_) {
    // Four spaces stand in for "-n, ", so that the long names line up.
    std::string names = option.shortName != 0 ? std::string("-") + option.shortName + ", " : "    ";
    names += "--" + option.longName;
    if (!option.valueName.empty()) {
      names += " " + option.valueName;
    }
    std::string help = option.help;
    if (!option.choices.empty()) {
      // The choices follow the help text in parentheses, or stand alone if there is none: "(fast,
      // slow)".
      help += help.empty() ? "(" : " (";
      for (std::size_t i = 0; i < option.choices.size(); ++i) {
        help += (i == 0 ? "" : ", ") + option.choices[i];
      }
      help += ")";
    }
    rows.emplace_back(std::move(names), std::move(help));
  }
  if (helpIsBuiltIn()) {
    rows.emplace_back("-h, --help", "show this help");
  }
  std::size_t width = 0;
  for (const auto& row : rows) {
    width = std::max(width, row.first.size());
  }
  std::string list = "options:\n";
  for (const auto& [names, help] : rows) {
    // Pads to the widest names plus two: with "-n, --count N" (13) the widest, "-h, --help" (10)
    // gets 13 - 10 + 2 = 5 spaces.
    list += "  " + names + std::string(width - names.size() + 2, ' ') +
            internal::escapedForTerminal(help) + "\n";
  }
  return list;
}

// The last value given wins: after -n 3 -n 5 it is "5". A flag that was given yields a pointer to
// an empty string, so null alone means absent. The pointer is into this object's own options.
const std::string* Arguments::valueOf(std::string_view longName) const {
  if (syntax_ == nullptr) {
    return nullptr;
  }
  const std::vector<Syntax::Option>& declared = syntax_->options();
  std::size_t index = 0;
  // An undeclared name leaves `index` at declared.size(), which no stored option has, so the
  // search below finds nothing.
  while (index < declared.size() && declared[index].longName != longName) {
    ++index;
  }
  for (auto given = options_.rbegin(); given != options_.rend(); ++given) {
    if (given->first == index) {
      return &given->second;
    }
  }
  return nullptr;
}

bool Arguments::flag(std::string_view longName) const { return valueOf(longName) != nullptr; }

namespace internal {

// Reads the words of argumentsOf() in one pass, moving options into options_ and leaving the
// positionals in words_. The first problem met throws, so an unknown option before --help is
// reported instead of the help.
Arguments parsedBy(const Syntax& syntax, Arguments words) {
  const std::vector<Syntax::Option>& options = syntax.options();
  const auto byShort = [&](char name) -> const Syntax::Option* {
    // 0 is no short name: it marks the long-only options, which no letter names.
    const auto found = std::find_if(options.begin(), options.end(), [&](const Syntax::Option& o) {
      return o.shortName != 0 && o.shortName == name;
    });
    return found != options.end() ? &*found : nullptr;
  };
  const auto byLong = [&](std::string_view name) -> const Syntax::Option* {
    const auto found = std::find_if(options.begin(), options.end(),
                                    [&](const Syntax::Option& o) { return o.longName == name; });
    return found != options.end() ? &*found : nullptr;
  };
  const auto take = [&](const Syntax::Option& option, std::string value, bool asLong) {
    // The match is exact and comes before storing, so a value outside the choices is never kept.
    if (!option.choices.empty() &&
        std::find(option.choices.begin(), option.choices.end(), value) == option.choices.end()) {
      std::string choices;
      for (const std::string& choice : option.choices) {
        choices += (choices.empty() ? "" : ", ") + choice;
      }
      throwArgumentError(quotedForMessage(value) + " is not a choice of " + named(option, asLong) +
                         " (" + choices + ")");
    }
    if (words.options_.empty()) {
      words.options_.reserve(options.size());  // one allocation for the line's options
    }
    // An option is stored as its index in the declaration, which works because `option` always
    // refers to an element of `options` itself; a copy would break the subtraction.
    words.options_.emplace_back(static_cast<std::size_t>(&option - options.data()),
                                std::move(value));
  };
  const bool builtInHelp = syntax.helpIsBuiltIn();
  // The positionals are kept in place, at the front of the words, so that reading them takes
  // no more memory than splitting the line did.
  std::vector<std::string> given = std::move(words.words_);
  std::size_t kept = 0;
  bool optionsEnded = false;
  for (std::size_t at = 0; at < given.size(); ++at) {
    std::string& word = given[at];
    // An empty word and a lone - are positionals. So is -5, unless a short option 5 is declared,
    // which then takes it.
    if (optionsEnded || word.size() < 2 || word[0] != '-' ||
        (negativeNumber(word) && byShort(word[1]) == nullptr)) {
      // `kept` never passes `at`, so no unread word is overwritten; the test avoids moving a
      // string onto itself.
      if (kept != at) {
        given[kept] = std::move(word);
      }
      ++kept;
    } else if (word == "--") {
      // This -- is dropped, but a second one is kept as a positional.
      optionsEnded = true;
    } else if (word[1] == '-') {
      // --name, --name=value, --name value
      const std::size_t equals = word.find('=');
      // Without a =, the count is npos and the name runs to the end. For --max=5, `equals` is 5
      // and the count 3, which gives "max".
      const std::string_view name =
          std::string_view(word).substr(2, equals == std::string::npos ? equals : equals - 2);
      const Syntax::Option* option = byLong(name);
      if (option == nullptr) {
        if (builtInHelp && name == "help") {
          throw HelpRequested();
        }
        // Only the name is quoted, without what follows the =.
        throwArgumentError("unknown option " + quotedForMessage(word.substr(0, equals)));
      }
      if (option->valueName.empty()) {
        if (equals != std::string::npos) {
          throwArgumentError(named(*option, true) + " takes no value");
        }
        take(*option, {}, true);
      } else if (equals != std::string::npos) {
        // Splits at the first = only: --max=a=b gives "a=b", and --max= an empty value.
        take(*option, word.substr(equals + 1), true);
      } else if (at + 1 < given.size()) {
        // The next word is the value whatever it looks like, even -5, -- or another option's name;
        // ++at keeps it from being read again.
        take(*option, std::move(given[++at]), true);
      } else {
        throwArgumentError(named(*option, true) + " needs a value " + option->valueName);
      }
    } else {
      // -i, -n3, -n 3, grouped -in3
      for (std::size_t letter = 1; letter < word.size(); ++letter) {
        const Syntax::Option* option = byShort(word[letter]);
        if (option == nullptr) {
          if (builtInHelp && word[letter] == 'h') {
            throw HelpRequested();
          }
          throwArgumentError("unknown option " + quotedForMessage(std::string("-") + word[letter]));
        }
        if (option->valueName.empty()) {
          take(*option, {}, false);
          continue;
        }
        // The rest of the word is the value, so -in3 is the flag i and then n with "3". A = is not
        // special here: -n=3 gives "=3".
        if (letter + 1 < word.size()) {
          take(*option, word.substr(letter + 1), false);
        } else if (at + 1 < given.size()) {
          take(*option, std::move(given[++at]), false);
        } else {
          throwArgumentError(named(*option, false) + " needs a value " + option->valueName);
        }
        // The value has used up the word, so no letters are left to read.
        break;
      }
    }
  }
  // Cuts off the option words and moved-from strings behind the positionals.
  given.resize(kept);
  const std::vector<Syntax::Positional>& declared = syntax.positionals();
  if (given.size() > declared.size()) {
    throwArgumentError("unexpected argument " + quotedForMessage(given[declared.size()]));
  }
  // Starts at the first positional without a word, so the message names the earliest required one
  // missing.
  for (std::size_t i = given.size(); i < declared.size(); ++i) {
    if (declared[i].required) {
      throwArgumentError("missing " + declared[i].name);
    }
  }
  words.words_ = std::move(given);
  // Only the address is kept, and valueOf() reads the declarations through it: `syntax` must
  // outlive the result and stay where it is.
  words.syntax_ = &syntax;
  return words;
}

}  // namespace internal

}  // namespace pelm_tools
