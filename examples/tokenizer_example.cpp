#include <iostream>

#include "pelm_tools/string_tokenizer.h"

int main() {
  StringTokenizer fields("red,green,,blue", ",");  // writes the text to std::cout, as its trace
  const int count = fields.countTokens();          // writes the text not yet consumed
  std::cout << count << " fields\n";
  for (int number = 1; fields.hasMoreTokens(); ++number) {
    std::cout << number << ": '" << fields.nextToken() << "'\n";
  }

  StringTokenizer words("no trace here", " ", nullptr);  // or &stream: the trace goes there
  std::cout << words.countTokens() << " words\n";
}
