#include "standard_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pelm_tools_version.h"

namespace pelm_tools {

// Written with C stdio alone, so that a program that uses nothing else of the C++ library (the
// launcher) starts without loading it.

std::optional<int> answerStandardOption(int argc, const char* const* argv, std::string_view program,
                                        std::string_view description) {
  if (argc != 2) {
    return std::nullopt;
  }
  const std::string_view option = argv[1];
  const int programLength = static_cast<int>(program.size());
  if (option == "--help") {
    std::printf("Usage: %.*s [--help | --version]\n%.*s", programLength, program.data(),
                static_cast<int>(description.size()), description.data());
  } else if (option == "--version") {
    std::printf("%.*s (%.*s) %s\n", programLength, program.data(),
                static_cast<int>(kPackageName.size()), kPackageName.data(), PELM_TOOLS_VERSION);
  } else {
    return std::nullopt;
  }
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    reportWriteError(program, errno);
    return 1;
  }
  return 0;
}

void reportWriteError(std::string_view program, int error) {
  char message[512];
  const int programLength = static_cast<int>(program.size());
  if (error != 0) {
    std::snprintf(message, sizeof message, "%.*s: write error: %s\n", programLength, program.data(),
                  std::strerror(error));
  } else {
    std::snprintf(message, sizeof message, "%.*s: write error\n", programLength, program.data());
  }
  std::fputs(message, stderr);  // one piece: one write to the unbuffered stream
}

}  // namespace pelm_tools
