/*
 * Answers a standard option if one is given, else runs the shell loop over an empty module table.
 */
#include "pelm_tools/shell.h"
#include "standard_options.h"

namespace {

constexpr const char kDescription[] =
    "Writes the prompt \"$: \", reads a line and runs the module whose name is exactly that\n"
    "line, until the input ends. This program registers no module, so it reports every\n"
    "non-empty line as unknown; programs built on its library add their own.\n"
    "Any other arguments are ignored.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = pelm_tools::answerStandardOption(argc, argv, "shell", kDescription)) {
    return *status;
  }
  // No handler can clear `running` here, so the loop ends only with the input (0) or a failure
  // (1).
  return pelm_tools::beginShell();
}
