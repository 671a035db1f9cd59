// The test support's own checks: a program that misbehaves is stopped, and said to be.
#include "process.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "printable.h"

namespace {

using namespace testsupport;

// The scripts sleep for 5 s but run() gives them 3 s, so a hang has to end in timedOut. The
// overflowing rows expect timedOut to stay false, so the cap must stop the program before those 3
// s are over.
TEST(ProcessTest, RunawayWritersAndHangsAreKilledAndSaidToBe) {
  const struct {
    const char* name;
    const char* script;
    bool overflowed;
    bool timedOut;
  } cases[] = {
      {"writes past the cap, then sleeps", "head -c 3000000 /dev/zero; sleep 5", true, false},
      {"writes past the cap on standard error", "head -c 3000000 /dev/zero >&2; sleep 5", true,
       false},
      {"writes under the cap, then hangs", "head -c 1000 /dev/zero; sleep 5", false, true},
      {"writes under the cap and ends", "head -c 1000 /dev/zero", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({"/bin/sh", "-c", c.script});
    // 1 << 20 is 1,048,576 bytes: 3,000,000 pass it and 1000 do not, on standard output and
    // standard error alike.
    options.outputLimit = 1 << 20;
    const auto result = run(options, {}, 3s);
    EXPECT_EQ(result.overflowed, c.overflowed) << result.describe();
    EXPECT_EQ(result.timedOut, c.timedOut) << result.describe();
    EXPECT_EQ(result.exited(), !c.overflowed && !c.timedOut);
    if (result.exited()) {
      EXPECT_EQ(result.output.size(), 1000u);
    }
  }
}

TEST(ProcessTest, EnvironmentSettingsReplaceInheritedOnes) {
  ProcessOptions options({"/bin/sh", "-c", "printf '%s|%s' \"$PATH\" \"$PROBE\""});
  // PATH is given twice, and the later entry must win; PROBE between them must survive.
  options.environment = {"PATH=/first", "PROBE=one", "PATH=/bin:/usr/bin"};
  const auto result = run(options);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.output, "/bin:/usr/bin|one");

  // A value that holds '=' replaces the inherited setting of its name, and appears once.
  ::setenv("PELM_TOOLS_PROBE", "inherited", 1);
  ProcessOptions listing({"/usr/bin/env"});
  listing.environment = {"PELM_TOOLS_PROBE=a=b"};
  const auto listed = run(listing);
  ::unsetenv("PELM_TOOLS_PROBE");
  ASSERT_TRUE(listed.exited()) << listed.describe();
  // The newline put in front lets the match be anchored to a whole line even when the setting is
  // the first one listed.
  EXPECT_NE(("\n" + listed.output).find("\nPELM_TOOLS_PROBE=a=b\n"), std::string::npos)
      << listed.output;
  EXPECT_EQ(listed.output.find("PELM_TOOLS_PROBE=inherited"), std::string::npos) << listed.output;
}

// /bin/true exists, so in the second row only the change of directory can fail. Either failure
// shows as exit code 127 with the path and errno on standard error.
TEST(ProcessTest, SetUpThatFailsInTheChildIsReportedWithItsErrno) {
  const struct {
    const char* name;
    std::string program;
    std::string directory;
    const char* expected;
  } cases[] = {
      {"no such program", "/nonexistent/program", "", "/nonexistent/program: errno 2\n"},
      {"no such working directory", "/bin/true", "/nonexistent", "/nonexistent: errno 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options({c.program});
    options.workingDirectory = c.directory;
    const auto result = run(options);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 127);
    EXPECT_EQ(result.errors, c.expected);
  }
}

TEST(ProcessTest, ProgramsStartWithNoSignalIgnoredOrBlockedButThoseAsked) {
  // This process ignores SIGPIPE and SIGUSR1 and blocks SIGINT; the program inherits none of it,
  // and ignores only what the options say.
  struct sigaction ignore = {};
  // Ignored signals and the blocked mask survive exec, unlike handlers, so without a reset in the
  // child the program would start with them.
  ignore.sa_handler = SIG_IGN;
  struct sigaction savedPipe = {};
  struct sigaction savedUser = {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &savedPipe), 0);
  ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &savedUser), 0);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigset_t savedMask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &interrupt, &savedMask), 0);
  // grep itself, not through an interpreter, which may set its mask and signals anew.
  ProcessOptions options({"/usr/bin/grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"});
  const auto plain = run(options);
  options.ignoredSignals = {SIGUSR2};
  options.blockedSignals = {SIGTERM};
  const auto asked = run(options);
  // The settings are restored before any ASSERT on the results, because a failing ASSERT returns
  // at once and would leave them changed for later tests.
  EXPECT_EQ(::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr), 0);
  EXPECT_EQ(::sigaction(SIGPIPE, &savedPipe, nullptr), 0);
  EXPECT_EQ(::sigaction(SIGUSR1, &savedUser, nullptr), 0);
  ASSERT_TRUE(plain.exited()) << plain.describe();
  EXPECT_EQ(plain.output, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
  ASSERT_TRUE(asked.exited()) << asked.describe();
  // Signal n is bit n - 1 of the mask: SIGTERM is 15, giving 0x4000, and SIGUSR2 is 12, giving
  // 0x800.
  EXPECT_EQ(asked.output, "SigBlk:\t0000000000004000\nSigIgn:\t0000000000000800\n");
}

TEST(ProcessTest, PrintableShowsBytesAsTheirEscapes) {
  // The last row passes its length of 5, since a plain literal would end at the leading zero byte.
  // Its final two bytes are valid UTF-8, yet each is expected as an escape of its own.
  const struct {
    std::string bytes;
    const char* shown;
  } cases[] = {
      {"plain text", "plain text"},
      {"\t\r\n\\", "\\t\\r\\n\\\\"},
      {std::string("\0\x1b\x7f\xc3\xa9", 5), "\\x00\\x1b\\x7f\\xc3\\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable(c.bytes), c.shown);
  }
}

}  // namespace
