#ifndef COMMON_STANDARD_OPTIONS_H_
#define COMMON_STANDARD_OPTIONS_H_

#include <optional>
#include <string_view>

namespace pelm_tools {

// What the programs share about their command line and their standard output. Each program
// takes no arguments and ignores any that it is given, except that it answers --help and
// --version when either is the only argument, as coreutils' `true` does.

// The version line: "<program> (pelm tools) <version>".
inline constexpr std::string_view kPackageName = "pelm tools";

// For `program --help`: writes "Usage: <program> [--help | --version]\n" and `description`
// (a few lines, each ended by "\n") to standard output. For `program --version`: writes the
// version line. Either then returns the exit status: 0, or 1 when standard output could not be
// written (see finishStandardOutput). For any other command line returns nothing, and the
// program goes on as if it had no arguments.
std::optional<int> answerStandardOption(int argc, const char* const* argv, std::string_view program,
                                        std::string_view description);

// Flushes std::cout and tells whether everything written to it reached its file. If not,
// writes "<program>: write error: <reason>" to standard error and returns 1; otherwise
// returns 0. (In a file of its own: a program that never calls it does not load the C++
// library's streams.)
int finishStandardOutput(std::string_view program);

// Writes "<program>: write error: <reason>" (without the reason when `error` is 0) to standard
// error in one piece.
void reportWriteError(std::string_view program, int error);

}  // namespace pelm_tools

#endif  // COMMON_STANDARD_OPTIONS_H_
