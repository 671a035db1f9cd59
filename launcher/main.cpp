#include "launcher.h"
#include "standard_options.h"

namespace {

constexpr const char kDescription[] =
    "Runs the command \"java server\" through /bin/sh, waits for it and exits with its status;\n"
    "signals sent to the launcher are passed on to the server, and the launcher ends with it.\n"
    "Any other arguments are ignored.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = pelm_tools::answerStandardOption(argc, argv, "launcher", kDescription)) {
    return *status;
  }
  return pelm_tools::launchServer();
}
