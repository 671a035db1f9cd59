// The shell on pipes and files: lines, their ends, read and write errors, handlers that read
// the next lines, memory, and lines of any length.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shell_program_test.h"

namespace shell_test {
namespace {

TEST(ShellPipesTest, RunsNamedModulesAndReportsUnknownNames) {
  const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}), "echo\nnope\n\nquit\necho\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: sdf\n$: $: $: ");
  EXPECT_EQ(result.errors, "shell: no module named 'nope'\n");
}

TEST(ShellPipesTest, EndOfPipedInputEndsQuietlyAfterTheLastLine) {
  const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}), "echo\necho");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: sdf\n$: sdf\n$: ");
  EXPECT_EQ(result.errors, "");
}

TEST(ShellPipesTest, ShellWithoutModulesFindsNothing) {
  const auto result = run(ProcessOptions({SHELL_PROGRAM}), "ls\r\necho\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: $: $: ");
  EXPECT_EQ(result.errors, "shell: no module named 'ls\\r'\nshell: no module named 'echo'\n");
}

TEST(ShellPipesTest, OutputThatCannotBeWrittenFails) {
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.outputPath = "/dev/full";
  const auto result = run(options, "echo\nquit\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.errors, "shell: write error: No space left on device\n");
}

TEST(ShellPipesTest, InputThatCannotBeReadFails) {
  TemporaryDirectory directory;
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.inputPath = directory.path();
  const auto result = run(options, {}, 10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.output, "$: ");
  EXPECT_EQ(result.errors, "shell: read error: Is a directory\n");
}

TEST(ShellPipesTest, PromptReachesTheReaderWhileTheShellWaitsForInput) {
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

TEST(ShellPipesTest, HandlersReadTheLinesAfterTheirOwnThroughCinAndStdio) {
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

// The loop's buffers are on the heap, so that it runs on a thread with a small stack (musl's
// threads have 128 KiB), reports of short and of streamed lines included.
TEST(ShellPipesTest, LoopRunsOnAThreadWithA32KiBStack) {
  if (kSanitized) {
    GTEST_SKIP() << "AddressSanitizer's frames are larger than the program's own";
  }
  const std::string longLine(200000, 'z');
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.environment = {"TEST_SHELL_STACK_BYTES=32768", "TEST_SHELL_LONG_NAME_BYTES=3"};
  const auto result = run(options, "nope\n" + longLine + "\necho\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: $: $: sdf\n$: ");
  EXPECT_EQ(result.errors,
            "shell: no module named 'nope'\nshell: no module named '" + longLine + "'\n");
}

TEST(ShellPipesTest, HandlerOutputThatCannotBeFlushedAtTheEndFails) {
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

TEST(ShellPipesTest, MemoryThatRunsOutInAHandlerEndsTheShellCleanly) {
  const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}), "echo\nexhaust\necho\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.output, "$: sdf\n$: ") << "what was written before still reaches its file";
  EXPECT_EQ(result.errors, "shell: out of memory\n");
}

TEST(ShellPipesTest, HugeLinesUnderAMemoryLimit) {
  if (kSanitized) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit allows";
  }
  const std::string line(std::size_t{100} << 20, 'x');  // 100 MiB, ended by the end of input
  const struct {
    const char* name;
    const char* program;
    std::string longestName;  // bytes of the test shell's long module name
    const char* limit;        // of the shell's address space, in bytes
    int status;
    std::string errors;  // empty: the report of the whole line
  } cases[] = {
      {"a line that can name no module is reported as it is read, in little memory", SHELL_PROGRAM,
       "", "60000000", 0, ""},
      {"a line that may name a module is collected, and memory runs out", TEST_SHELL_PROGRAM,
       std::to_string(std::size_t{300} << 20), "450000000", 1, "shell: out of memory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({"/usr/bin/prlimit", std::string("--as=") + c.limit, c.program});
    options.environment = {"TEST_SHELL_LONG_NAME_BYTES=" + c.longestName};
    options.outputLimit = line.size() + 1024;
    const auto result = run(options, line, 60s);
    ASSERT_TRUE(result.exited()) << result.describe().substr(0, 500);
    EXPECT_EQ(result.exitCode(), c.status);
    if (c.errors.empty()) {
      EXPECT_TRUE(result.errors == reportOf(line))
          << "the report of the line, " << result.errors.size()
          << " bytes: " << printable(result.errors.substr(0, 200));
    } else {
      EXPECT_EQ(result.errors, c.errors);
    }
  }
}

TEST(ShellPipesTest, LinesAroundTheLongestNameAreCollectedOrReported) {
  const std::string name(std::size_t{100} << 10, 'n');  // the test shell's long module name
  const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}),
                          name.substr(1) + "\n" + name + "\n" + name + "n\n" + name + "\n");
  ASSERT_TRUE(result.exited()) << result.describe().substr(0, 500);
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: $: long name found\n$: $: long name found\n$: ");
  EXPECT_TRUE(result.errors == reportOf(name.substr(1)) + reportOf(name + "n"))
      << printable(result.errors.substr(0, 200));
}

// A line exactly as long as the longest name (100 KiB here) is collected, and runs that module,
// also when its end comes in a later read than its bytes.
TEST(ShellPipesTest, ALineAsLongAsTheLongestNameWhoseEndComesLaterRunsIt) {
  Process shell(ProcessOptions({TEST_SHELL_PROGRAM}));
  ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << printable(shell.output());
  shell.write(std::string(100 << 10, 'n'));
  ::usleep(300'000);  // the shell has read all of it and waits for more
  shell.write("\necho\n");
  const auto result = shell.wait();
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: long name found\n$: sdf\n$: ");
  EXPECT_EQ(result.errors, "");
}

// Standard input keeps the buffering that the program chose before the loop: unbuffered, the
// shell reads no further than its line, so a program that a handler starts reads the rest;
// with a buffer of the program's own, the shell reads no more than that buffer holds.
TEST(ShellPipesTest, StandardInputKeepsTheBufferingThatTheProgramChose) {
  const std::string rest(100, 'x');
  const struct {
    const char* buffering;
    std::string output;
  } cases[] = {
      {"none", "$: " + rest + "\n$: "},
      {"16", "$: " + rest.substr(11) + "\n$: $: "},  // "rest\n" and 11 bytes in the buffer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buffering);
    ProcessOptions options({TEST_SHELL_PROGRAM});
    options.environment = {std::string("TEST_SHELL_STDIN_BUFFER=") + c.buffering};
    const auto result = run(options, "rest\n" + rest + "\n");
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 0);
    EXPECT_EQ(result.output, c.output);
  }
}

// On a file, the end of input is the end: a line appended after a handler read to the end is
// not read.
TEST(ShellPipesTest, EndOfAFileStaysTheEnd) {
  TemporaryDirectory directory;
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.inputPath = directory.writeFile("input", "slowcin\n");
  Process shell(options);
  ASSERT_TRUE(shell.waitForOutput("read to the end\n", 10s)) << printable(shell.output());
  directory.writeFile("input", "slowcin\nzzz\n");  // while the handler sleeps
  const auto result = shell.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: read to the end\n$: ");
  EXPECT_EQ(result.errors, "");
}

// A line that is reported as it is read never names a module, even one whose name is empty,
// which an empty line does name.
TEST(ShellPipesTest, StreamedLineNamesNoModuleThoughTheEmptyNameIsOne) {
  const std::string longLine(70000, 'x');  // past 64 KiB and the longest name
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.environment = {"TEST_SHELL_EMPTY_NAME=1", "TEST_SHELL_LONG_NAME_BYTES=3"};
  const auto result = run(options, longLine + "\n\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "$: $: the empty name ran\n$: ");
  EXPECT_TRUE(result.errors == reportOf(longLine)) << printable(result.errors.substr(0, 100));
}

// A read that fails, here because the terminal hangs up (its SIGHUP ignored), ends the shell
// with the error, at once rather than after reads retried forever. What was read of the line
// is not carried out; a line already being reported gets its report ended first.
TEST(ShellPipesTest, ReadErrorInTheMiddleOfALine) {
  const std::string longLine(150000, 'x');  // past the test shell's longest name
  const struct {
    const char* name;
    const char* terminalSetting;
    std::string typed;
    std::string errors;
    const char* terminalType = "dumb";  // the terminal's own line discipline, no editor
  } cases[] = {
      {"typed text ended by Ctrl-D", "", "par\x04", ""},
      {"a long line being reported", "-icanon -echo min 1", longLine, reportOf(longLine)},
      {"text typed at the editor", "", "ech", "", "xterm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({"/bin/sh", "-c",
                            std::string("stty ") + c.terminalSetting + " 2>/dev/null; exec \"$0\"",
                            TEST_SHELL_PROGRAM});
    options.terminalInput = true;
    options.terminalOutput = c.terminalType != std::string("dumb");  // the editor needs both
    options.environment = {std::string("TERM=") + c.terminalType};
    options.ignoredSignals = {SIGHUP};
    Process shell(options);
    ASSERT_TRUE(shell.waitForOutput("$: ", 10s)) << printable(shell.output());
    shell.write(c.typed);
    ::usleep(300'000);  // the shell reads what was typed
    shell.hangUp();
    const auto result = shell.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe().substr(0, 500);
    EXPECT_EQ(result.exitCode(), 1);
    EXPECT_TRUE(result.errors == c.errors + "shell: read error: Input/output error\n")
        << printable(result.errors.substr(0, 100)) << " ... "
        << printable(
               result.errors.substr(result.errors.size() > 100 ? result.errors.size() - 100 : 0));
  }
}

}  // namespace
}  // namespace shell_test
