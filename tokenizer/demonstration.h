#ifndef TOKENIZER_DEMONSTRATION_H_
#define TOKENIZER_DEMONSTRATION_H_

namespace pelm_tools {

// Splits "hello world my name is pelm" at single spaces and writes to std::cout, for each
// token, the tokenizer's count trace, the number of tokens left (that one included) and the
// token itself: 19 lines in all, the sentence's line twice at the top from construction and
// the first count.
void writeDemonstration();

}  // namespace pelm_tools

#endif  // TOKENIZER_DEMONSTRATION_H_
