#include "standard_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "pelm_tools_version.h"

std::optional<int> answerStandardOption(int argc, const char* const* argv, std::string_view program,
                                        std::string_view description) {
  if (argc != 2) {
    return std::nullopt;
  }
  const std::string_view option = argv[1];
  if (option == "--help") {
    std::cout << "Usage: " << program << " [--help | --version]\n" << description;
  } else if (option == "--version") {
    std::cout << program << " (" << kPackageName << ") " << PELM_TOOLS_VERSION << '\n';
  } else {
    return std::nullopt;
  }
  return finishStandardOutput(program);
}

int finishStandardOutput(std::string_view program) {
  errno = 0;
  std::cout.flush();
  // std::cout writes through stdout; a failed write is sticky in either stream's state.
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) {
    return 0;
  }
  const int error = errno;
  std::string message(program);
  message += ": write error";
  if (error != 0) {
    message += ": ";
    message += std::strerror(error);
  }
  message += '\n';
  std::cerr << message;  // one piece: one write to the unbuffered stream
  return 1;
}
