// <pelm_tools/string_tokenizer.h> alone, first, and used as its header shows.
#include "pelm_tools/string_tokenizer.h"

int stringTokenizerAlone() {
  StringTokenizer words("a b c", " ", nullptr);
  int count = words.countTokens();
  while (words.hasMoreTokens()) {
    count += static_cast<int>(words.nextToken().size());
  }
  return count;
}
