// Runs the built shell as a user would: the real program, which registers no module, and a
// test build of it with the modules "echo" (writes its argument) and "quit" (ends the loop).
#include <gtest/gtest.h>

#include <string>

#include "process.h"

namespace {

using namespace testsupport;

TEST(ShellProgramTest, RunsNamedModulesAndReportsUnknownNames) {
  const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}), "echo\nnope\n\nquit\necho\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: sdf\n$: $: $: ");
  EXPECT_EQ(result.errors, "shell: no module named 'nope'\n");
}

TEST(ShellProgramTest, EndOfPipedInputEndsQuietlyAfterTheLastLine) {
  const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}), "echo\necho");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: sdf\n$: sdf\n$: ");
  EXPECT_EQ(result.errors, "");
}

TEST(ShellProgramTest, ShellWithoutModulesFindsNothing) {
  const auto result = run(ProcessOptions({SHELL_PROGRAM}), "ls\r\necho\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: $: $: ");
  EXPECT_EQ(result.errors, "shell: no module named 'ls\\r'\nshell: no module named 'echo'\n");
}

TEST(ShellProgramTest, OutputThatCannotBeWrittenFails) {
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.outputPath = "/dev/full";
  const auto result = run(options, "echo\nquit\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.errors, "shell: write error: No space left on device\n");
}

TEST(ShellProgramTest, InputThatCannotBeReadFails) {
  TemporaryDirectory directory;
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.inputPath = directory.path();
  const auto result = run(options, {}, 10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.output, "$: ");
  EXPECT_EQ(result.errors, "shell: read error: Is a directory\n");
}

TEST(ShellProgramTest, PromptReachesTheReaderWhileTheShellWaitsForInput) {
  Process shell(ProcessOptions({TEST_SHELL_PROGRAM}));
  // The input pipe stays open and empty, so the shell is blocked reading it.
  ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << "seen so far: '" << shell.output() << "'";
  shell.write("echo\n");
  ASSERT_TRUE(shell.waitForOutput("sdf\n$: ", 10s)) << "seen so far: '" << shell.output() << "'";
  shell.write("quit\n");
  const auto result = shell.wait();
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: sdf\n$: ");
}

TEST(ShellProgramTest, EndOfTerminalInputMovesToAFreshLine) {
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.terminal = true;
  Process shell(options);
  ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << "seen so far: '" << shell.output() << "'";
  shell.write("echo\n");
  ASSERT_TRUE(shell.waitForOutput("sdf\r\n$: ", 10s)) << "seen so far: '" << shell.output() << "'";
  const std::size_t lastPrompt = shell.output().size();
  shell.write("\x04");  // the terminal's end-of-input character at the start of a line
  const auto result = shell.wait();
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output.substr(lastPrompt), "\r\n");
  EXPECT_EQ(result.errors, "");
}

}  // namespace
