// <pelm_tools/arguments.h> alone, first, and what it hands out used as its header shows.
#include "pelm_tools/arguments.h"

bool argumentsAlone(const pelm_tools::Arguments& words) {
  const pelm_tools::Syntax syntax = pelm_tools::Syntax()
                                        .flag('i', "ignore-case", "match either case")
                                        .option('n', "max", "N", "stop after N matches")
                                        .positional("PATTERN");
  try {
    return words.flag("ignore-case") && words.option<int>("max").value_or(0) > 0 &&
           !syntax.usage().empty() && words.size() == 1;
  } catch (const pelm_tools::ArgumentError& error) {
    return error.what() != nullptr;
  }
}
