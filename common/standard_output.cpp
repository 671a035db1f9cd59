#include <cerrno>
#include <cstdio>
#include <iostream>

#include "standard_options.h"

namespace pelm_tools {

int finishStandardOutput(std::string_view program) {
  errno = 0;
  std::cout.flush();
  // std::cout writes through stdout; a failed write is sticky in either stream's state.
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) {
    return 0;
  }
  reportWriteError(program, errno);
  return 1;
}

}  // namespace pelm_tools
