#ifndef PELM_TOOLS_ARGUMENTS_H_
#define PELM_TOOLS_ARGUMENTS_H_

#if __cplusplus < 201703L
#error "pelm tools: the module shell's headers need C++17 or later (-std=c++17)"
#else

// A console command's words, the options it declares, and what is wrong with them.
// <pelm_tools/console.h> includes this header.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelm_tools {

class Arguments;
class Syntax;
namespace internal {
// The words of `rest`, split as a POSIX shell splits them; throws ArgumentError for an
// unterminated quote.
Arguments argumentsOf(std::string_view rest);
// `words` read by `syntax`: its options taken out, the positionals counted; throws
// ArgumentError for what is wrong with them.
Arguments parsedBy(const Syntax& syntax, Arguments words);
}  // namespace internal

// The words of a command's argument, split as a POSIX shell splits them: blanks (spaces and
// tabs) separate words; '...' is literal; "..." keeps blanks and takes \" and \\ as " and \;
// $'...' takes C's escapes as bash does (\n, \t, \r, \e, \xHH, \NNN, \\, \' ...); a backslash
// outside quotes takes the next character as it is; "", '' and $'' are empty words:
//   set "my key" 'a value'    -> "set" runs with the words  my key | a value
//   say a\ b ""               -> a b |  (an empty word)
// line() is the rest of the line as typed, as a std::string_view command gets it.
//
// For a command added with a Syntax, the words are its positionals alone, and its options are
// asked for by their long names:
//   grep -i --max=3 -f json needle    flag("ignore-case") == true, option<int>("max") == 3,
//                                     option("format") == "json", [0] == "needle"
class Arguments {
 public:
  std::size_t size() const { return words_.size(); }
  bool empty() const { return words_.empty(); }
  const std::string& operator[](std::size_t index) const { return words_[index]; }
  std::vector<std::string>::const_iterator begin() const { return words_.begin(); }
  std::vector<std::string>::const_iterator end() const { return words_.end(); }
  std::string_view line() const { return line_; }

  // Whether the flag `longName` was given.
  bool flag(std::string_view longName) const;
  // The value given to the option `longName` (the last one, where it was given more than once)
  // as a T, converted as a typed handler's parameter is; none where it was not given. Throws
  // ArgumentError for a value that does not convert.
  template <typename T = std::string>
  std::optional<T> option(std::string_view longName) const;

 private:
  friend Arguments internal::argumentsOf(std::string_view rest);
  friend Arguments internal::parsedBy(const Syntax& syntax, Arguments words);
  const std::string* valueOf(std::string_view longName) const;

  std::vector<std::string> words_;
  std::string_view line_;
  // The options given, by their place in the syntax that read the words, with their values
  // ("" for a flag), in the order given; the syntax outlives the command's run.
  std::vector<std::pair<std::size_t, std::string>> options_;
  const Syntax* syntax_ = nullptr;
};

// What is wrong with a command's words: too few or too many, a word that is no number or out
// of range, an unterminated quote, an unknown option, an option without its value, a value that
// is not among the choices. The console reports it as it reports any exception that a command
// throws, followed by the command's usage line where it has one, and the command does not run.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The options and positionals that a command declares, in the forms that CLI11 and argparse
// read: -i, --ignore-case, -n 3, -n3, --max 3, --max=3, grouped -in3, "--" to end the options,
// and options after positionals. A word "-" and a word that starts with "-" and a digit (a
// negative number) are positionals. Given to Console::add():
//   Syntax()
//       .flag('i', "ignore-case", "match either case")
//       .option('n', "max", "N", "stop after N matches")
//       .option('f', "format", "FMT", "how to write them", {"plain", "json"})
//       .positional("PATTERN")
//       .positional("N", /*required=*/false)
// gives the usage "[-i] [-n N] [-f FMT] PATTERN [N]"; a short name of 0 makes an option long
// only. -h and --help write the usage and the options instead of running the command, unless
// the command declares h or help itself.
class Syntax {
 public:
  Syntax& flag(char shortName, std::string longName, std::string help);
  Syntax& option(char shortName, std::string longName, std::string valueName, std::string help,
                 std::vector<std::string> choices = {});
  Syntax& positional(std::string name, bool required = true);

  // "[-i] [-n N] [-f FMT] PATTERN [N]"
  std::string usage() const;
  // The options, one a line: "  -n, --max N  stop after N matches", the choices after the help.
  std::string optionList() const;

  struct Option {
    char shortName = 0;
    std::string longName;
    std::string valueName;  // empty for a flag
    std::string help;
    std::vector<std::string> choices;
  };
  struct Positional {
    std::string name;
    bool required = true;
  };
  const std::vector<Option>& options() const { return options_; }
  const std::vector<Positional>& positionals() const { return positionals_; }
  // Whether -h and --help are the console's, writing the usage: the command declares neither.
  bool helpIsBuiltIn() const;

 private:
  std::vector<Option> options_;
  std::vector<Positional> positionals_;
};

}  // namespace pelm_tools

#include "pelm_tools/internal/console_handlers.h"  // IWYU pragma: export

namespace pelm_tools {

template <typename T>
std::optional<T> Arguments::option(std::string_view longName) const {
  const std::string* value = valueOf(longName);
  if (value == nullptr) {
    return std::nullopt;
  }
  return internal::convertWord<T>(*value);
}

}  // namespace pelm_tools

#endif  // C++17
#endif  // PELM_TOOLS_ARGUMENTS_H_
