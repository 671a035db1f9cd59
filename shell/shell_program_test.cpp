// Runs the built shell as a user would: the real program, which registers no module, and a
// test build of it with a few modules (see test_shell_main.cpp): "echo" writes its argument,
// "quit" ends the loop, "bye" writes and ends it, "cin" and "fgets" read the next line, and
// "exhaust" runs out of memory.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "printable.h"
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

// What reaches standard output at the end of input, with a terminal on either side or both.
// A terminal turns "\n" into "\r\n" on its way out.
TEST(ShellProgramTest, EndOfInputOnATerminalLeavesTheUserOnAFreshLine) {
  const struct {
    const char* name;
    bool terminalInput;
    bool terminalOutput;
    std::string input;
    std::string output;  // what standard output gets, the terminal's echo included
    std::string errors;
  } cases[] = {
      {"terminal, typed line, then end of input at the start of a line", true, true, "echo\n\x04",
       "$: echo\r\nsdf\r\n$: \r\n", ""},
      {"terminal, typed text ended by end of input twice", true, true, "par\x04\x04",
       "$: par\r\n$: \r\n", "shell: no module named 'par'\n"},
      {"output on a terminal, input piped", false, true, "x\n", "$: $: \r\n",
       "shell: no module named 'x'\n"},
      {"input on a terminal, output piped", true, false, "par\x04\x04",
       "$: \n$: ", "shell: no module named 'par'\n"},
      {"both piped", false, false, "x", "$: $: ", "shell: no module named 'x'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({TEST_SHELL_PROGRAM});
    options.terminalInput = c.terminalInput;
    options.terminalOutput = c.terminalOutput;
    Process shell(options);
    if (c.terminalOutput) {
      ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << printable(shell.output());
    }
    shell.write(c.input);
    const auto result = shell.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0);
    EXPECT_EQ(printable(result.output), printable(c.output));
    EXPECT_EQ(result.errors, c.errors);
  }
}

TEST(ShellProgramTest, HandlersReadTheLinesAfterTheirOwnThroughCinAndStdio) {
  // The long line first spans several of stdio's buffers, so that the handlers' lines start
  // wherever a buffer happens to end.
  const std::string longLine(10000, 'y');
  const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}),
                          longLine + "\ncin\nfirst line\nfgets\nsecond line\necho\nnope\ncin\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output,
            "$: $: cin read 'first line'\n$: fgets read 'second line'\n$: sdf\n$: $: "
            "cin read ''\n$: ")
      << "what std::cout and printf write stays between the prompts where it was written";
  EXPECT_EQ(result.errors,
            "shell: no module named '" + longLine + "'\nshell: no module named 'nope'\n");
}

TEST(ShellProgramTest, ReportsThatCannotBeWrittenFailTheRun) {
  const struct {
    const char* name;
    std::string errorPath;
    bool errorsClosed;
    std::string input;
    int status;
  } cases[] = {
      {"standard error full", "/dev/full", false, "nope\necho\n", 1},
      {"standard error closed", "", true, "nope\necho\n", 1},
      {"standard error full, nothing to report", "/dev/full", false, "\necho\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({TEST_SHELL_PROGRAM});
    options.errorPath = c.errorPath;
    options.errorsClosed = c.errorsClosed;
    const auto result = run(options, c.input);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), c.status);
    EXPECT_EQ(result.output, "$: $: sdf\n$: ");
  }
}

TEST(ShellProgramTest, HandlerOutputThatCannotBeFlushedAtTheEndFails) {
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.ignoredSignals = {SIGPIPE};
  Process shell(options);
  ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << printable(shell.output());
  shell.closeOutput();   // the reader goes away while the shell waits for its first line
  shell.write("bye\n");  // writes into the output buffer, then ends the loop
  const auto result = shell.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.errors, "shell: write error: Broken pipe\n");
}

TEST(ShellProgramTest, MemoryThatRunsOutInAHandlerEndsTheShellCleanly) {
  const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}), "echo\nexhaust\necho\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.output, "$: sdf\n$: ") << "what was written before still reaches its file";
  EXPECT_EQ(result.errors, "shell: out of memory\n");
}

#if defined(__SANITIZE_ADDRESS__)
#define SHELL_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SHELL_TEST_UNDER_ASAN 1
#endif
#endif

TEST(ShellProgramTest, HugeLineUnderAMemoryLimitEndsCleanly) {
#if defined(SHELL_TEST_UNDER_ASAN)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit allows";
#endif
  const std::string line(std::size_t{100} << 20, 'x');  // 100 MiB, ended by the end of input
  const struct {
    const char* limit;  // of the shell's address space, in bytes
    int status;
    std::string errors;  // empty: the report of the whole line
  } cases[] = {
      {"150000000", 1, "shell: read error: Cannot allocate memory\n"},
      {"300000000", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("address space limit ") + c.limit);
    ProcessOptions options({"/usr/bin/prlimit", std::string("--as=") + c.limit, SHELL_PROGRAM});
    options.outputLimit = line.size() + 1024;
    const auto result = run(options, line, 60s);
    ASSERT_TRUE(result.exited()) << result.describe().substr(0, 500);
    EXPECT_EQ(result.exitCode(), c.status);
    if (c.errors.empty()) {
      EXPECT_TRUE(result.errors == "shell: no module named '" + line + "'\n")
          << "the report of the line, " << result.errors.size()
          << " bytes: " << printable(result.errors.substr(0, 200));
    } else {
      EXPECT_EQ(result.errors, c.errors);
    }
  }
}

}  // namespace
