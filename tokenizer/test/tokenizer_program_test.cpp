// Runs the built `tokenizer` program as a user would.
#include <gtest/gtest.h>

#include "process.h"

namespace {

using testsupport::ProcessOptions;
using testsupport::run;

// After the opening line, the output repeats in threes: the text remaining, the number of tokens
// left in it, and the token taken, down to "pelm", 1, "pelm".
constexpr const char* kDemonstration =
    "hello world my name is pelm\n"
    "hello world my name is pelm\n"
    "6\n"
    "hello\n"
    "world my name is pelm\n"
    "5\n"
    "world\n"
    "my name is pelm\n"
    "4\n"
    "my\n"
    "name is pelm\n"
    "3\n"
    "name\n"
    "is pelm\n"
    "2\n"
    "is\n"
    "pelm\n"
    "1\n"
    "pelm\n";

TEST(TokenizerProgramTest, WritesTheDemonstrationAndSucceeds) {
  const auto result = run(ProcessOptions({TOKENIZER_PROGRAM, "ignored", "arguments"}));
  // Stops the test here if the program didn't exit normally, before its exit code is read.
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, kDemonstration);
  EXPECT_EQ(result.errors, "");
}

TEST(TokenizerProgramTest, ReportsOutputThatCannotBeWritten) {
  ProcessOptions options({TOKENIZER_PROGRAM});
  // On Linux, writes to this device fail with ENOSPC, which gives the message expected below
  // without filling a disk.
  options.outputPath = "/dev/full";
  const auto result = run(options);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.errors, "tokenizer: write error: No space left on device\n");
}

}  // namespace
