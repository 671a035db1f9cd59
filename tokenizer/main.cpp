/*
 * Answers a standard option if one was given; otherwise writes the demonstration and exits with
 * what finishStandardOutput() returns.
 */
#include "demonstration.h"
#include "standard_options.h"

namespace {

constexpr const char kDescription[] =
    "Splits the sentence \"hello world my name is pelm\" at single spaces and writes, before\n"
    "each word, the text not yet consumed and the number of words left: 19 lines in all.\n"
    "Any other arguments are ignored.\n";

}  // namespace

int main(int argc, char** argv) {
  // Tests that a status is present, not its value: 0 also ends the run here.
  if (const auto status = pelm_tools::answerStandardOption(argc, argv, "tokenizer", kDescription)) {
    return *status;
  }
  pelm_tools::writeDemonstration();
  return pelm_tools::finishStandardOutput("tokenizer");
}
