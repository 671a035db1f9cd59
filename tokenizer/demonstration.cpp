/*
 * Walks one fixed sentence, counting before each nextToken() call, so that the printed counts run
 * from 6 down to 1.
 */
#include "demonstration.h"

#include <iostream>

#include "pelm_tools/string_tokenizer.h"

namespace pelm_tools {

void writeDemonstration() {
  pelm_tools::StringTokenizer tokenizer("hello world my name is pelm", " ");
  while (tokenizer.hasMoreTokens()) {
    const int count = tokenizer.countTokens();
    std::cout << count << '\n';
    std::cout << tokenizer.nextToken() << '\n';
  }
}

}  // namespace pelm_tools
