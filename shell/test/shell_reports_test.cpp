// The shell's reports of lines that name no module: where they go, in which order, how they
// are quoted across buffers, and what their failures do to the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shell_program_test.h"

namespace shell_test {
namespace {

// A report flushes first the stream that std::cerr is tied to, whatever stream that is: what a
// handler logged there comes before the reports after it.
TEST(ShellReportsTest, ReportsComeAfterWhatTheStreamTiedToStandardErrorHolds) {
  ProcessOptions options({TEST_SHELL_PROGRAM});
  options.environment = {"TEST_SHELL_TIE=1"};
  const auto result = run(options, "tie\nzz\nyy\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.errors,
            "logged by the handler\nshell: no module named 'zz'\nshell: no module named 'yy'\n");
}

TEST(ShellReportsTest, ReportsThatCannotBeWrittenFailTheRun) {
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
      {"standard error full, written by a handler through stdio", "/dev/full", false,
       "stderr\necho\n", 1},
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

// A report write that fails once (here the second report, the fourth write after two prompts
// and a report, made to fail by strace as a full pipe that does not block would) leaves
// std::cerr failed, as a failed write through the stream would: no later report of the same
// run of lines is written, though later writes would go through, and the run fails.
TEST(ShellReportsTest, AReportWriteThatFailedOnceEndsTheReports) {
  if (!straceCanTrace()) {
    GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace is refused)";
  }
  if (kSanitized) {
    GTEST_SKIP() << "the sanitizer's runtime makes writes of its own, which the count would take "
                    "for the shell's (the default build runs this test)";
  }
  // LeakSanitizer's exit check cannot run under ptrace.
  ProcessOptions options({"/bin/sh", "-c",
                          "exec strace -o /dev/null -e trace=write "
                          "-e inject=write:error=EAGAIN:when=4 \"$0\"",
                          TEST_SHELL_PROGRAM});
  options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
  const auto result = run(options, "zzz\nyyy\nxxx\nwww\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.errors, "shell: no module named 'zzz'\n") << "a report after the failed one";
}

// A report that its file's size limit cuts short: what fits is written, and the failure of the
// rest fails the run, also where the cut report is the last.
TEST(ShellReportsTest, ReportCutShortByAFileSizeLimitFailsTheRun) {
  std::string input;
  std::string reports;
  for (int i = 10; i < 30; ++i) {
    input += "nope-" + std::to_string(i) + "\n";
    reports += "shell: no module named 'nope-" + std::to_string(i) + "'\n";
  }
  const std::size_t limit = reports.size() - 10;  // within the last report
  TemporaryDirectory directory;
  ProcessOptions options(
      {"/usr/bin/prlimit", "--fsize=" + std::to_string(limit), TEST_SHELL_PROGRAM});
  options.errorPath = directory.writeFile("errors", "");
  options.ignoredSignals = {SIGXFSZ};
  const auto result = run(options, input);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(contentsOf(options.errorPath), reports.substr(0, limit));
}

// A line past 64 KiB that can name no module is reported as stdio's 4 KiB buffers of it come
// in; bytes that straddle a buffer's end are escaped as in the whole line.
TEST(ShellReportsTest, StreamedReportQuotesBytesAcrossBufferBoundaries) {
  constexpr std::size_t kBoundary = 17 * 4096;  // a buffer's end past the first 64 KiB
  const struct {
    const char* name;
    std::string bytes;
    std::string quoted;
  } sequences[] = {
      {"two-byte letter", "\xc3\xa9", "\xc3\xa9"},
      {"four-byte emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"C1 control", "\xc2\x9b", "\\xc2\\x9b"},
      {"invalid third byte", "\xe6\x97\xc0", "\\xe6\\x97\\xc0"},
      {"escape and quote", "\x1b'", "\\x1b\\'"},
  };
  for (const auto& sequence : sequences) {
    for (std::size_t before = 0; before <= sequence.bytes.size() + 1; ++before) {
      SCOPED_TRACE(std::string(sequence.name) + ", " + std::to_string(before) +
                   " bytes before the boundary");
      TemporaryDirectory directory;
      const std::string head(kBoundary - before, 'a');
      const std::string tail(5000, 'b');
      ProcessOptions options({SHELL_PROGRAM});
      options.inputPath = directory.writeFile("input", head + sequence.bytes + tail + "\n");
      const auto result = run(options);
      ASSERT_TRUE(result.exited()) << result.describe().substr(0, 500);
      EXPECT_EQ(result.exitCode(), 0);
      EXPECT_TRUE(result.errors == reportOf(head + sequence.quoted + tail))
          << printable(result.errors.substr(head.size() + 20, 40));
    }
  }
}

// Standard output and standard error on one pipe: each report comes after what the handlers
// wrote before it, through std::cout, printf and stderr, also where std::cerr is not tied to
// std::cout, and prompts stay in their places.
TEST(ShellReportsTest, ReportsAndOutputKeepTheirOrderOnOnePipe) {
  const struct {
    const char* name;
    std::string input;
    std::string output;
    int status;
  } cases[] = {
      {"std::cout, printf and stdin through fgets",
       "echo\nnope\npartial\nnope\nfgets\nline\nnope\n",
       "$: sdf\n$: shell: no module named 'nope'\n$: partial+cout$: shell: no module named "
       "'nope'\n$: fgets read 'line'\n$: shell: no module named 'nope'\n$: ",
       0},
      {"stderr given a full buffer by a handler", "xxx\nyyy\nnote\nzzz\n",
       "$: shell: no module named 'xxx'\n$: shell: no module named 'yyy'\n$: $: handler "
       "note\nshell: no module named 'zzz'\n$: ",
       0},
      {"printf, then a report from inside the handler", "printed\n",
       "$: printed shell: no module named 'nope'\n$: ", 0},
      {"std::cout unflushed, std::cerr untied, then out of memory", "untied\n",
       "$: partial resultshell: out of memory\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({"/bin/sh", "-c", "exec \"$0\" 2>&1", TEST_SHELL_PROGRAM});
    const auto result = run(options, c.input);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), c.status);
    EXPECT_EQ(printable(result.output), printable(c.output));
  }
}

// Reports go where std::cerr sends them now: nowhere once it has failed (which fails the run),
// into the buffer that a handler gave it, also after reports of lines that came in together
// and were reported one after another.
TEST(ShellReportsTest, ReportsFollowTheStateAndBufferOfStdCerr) {
  const struct {
    const char* name;
    std::string input;
    std::string output;
    std::string errors;
    int status;
  } cases[] = {
      {"failed", "xxx\nyyy\nfailcerr\nzzz\necho\n", "$: $: $: $: $: sdf\n$: ",
       "shell: no module named 'xxx'\nshell: no module named 'yyy'\n", 1},
      {"failed before lines that come in together", "failcerr\nzzz\nyyy\n", "$: $: $: $: ", "", 1},
      {"short lines one after another, each report its own bytes", "aXc\nbYd\nc\nqwe\nZ!e\n",
       "$: $: $: $: $: $: ",
       "shell: no module named 'aXc'\nshell: no module named 'bYd'\nshell: no module named "
       "'c'\nshell: no module named 'qwe'\nshell: no module named 'Z!e'\n",
       0},
      {"given another buffer after a first report", "xxx\nzzz\ncapture\nyyy\nshow\n",
       "$: $: $: $: $: captured: shell: no module named 'yyy'\n$: ",
       "shell: no module named 'xxx'\nshell: no module named 'zzz'\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run(ProcessOptions({TEST_SHELL_PROGRAM}), c.input);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), c.status);
    EXPECT_EQ(printable(result.output), printable(c.output));
    EXPECT_EQ(printable(result.errors), printable(c.errors));
  }
}

TEST(ShellReportsTest, PromptThatCannotBeWrittenIsReportedWithItsReason) {
  TemporaryDirectory directory;
  // A file that may grow to 1 KiB: the buffered prompts and output of 300 lines outgrow it.
  ProcessOptions options({"/usr/bin/prlimit", "--fsize=1024", TEST_SHELL_PROGRAM});
  options.outputPath = directory.writeFile("output", "");
  options.ignoredSignals = {SIGXFSZ};
  std::string input;
  for (int i = 0; i < 300; ++i) {
    input += "echo\n";
  }
  const auto result = run(options, input);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 1);
  EXPECT_EQ(result.errors, "shell: write error: File too large\n");
}

}  // namespace
}  // namespace shell_test
