#include "demonstration.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "pelm_tools/string_tokenizer.h"

void writeDemonstration() {
  pelm_tools::StringTokenizer tokenizer("hello world my name is pelm", " ");
  while (tokenizer.hasMoreTokens()) {
    const int count = tokenizer.countTokens();
    std::cout << count << '\n';
    std::cout << tokenizer.nextToken() << '\n';
  }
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
