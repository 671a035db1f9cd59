// Runs the built launcher as a user would, with a stand-in `java` first on PATH, and once with
// the real JDK.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "process.h"

namespace {

using namespace testsupport;

// Records its arguments, working directory and one environment variable into $RECORD, then
// passes standard input through to standard output (or, with STANDIN_WAIT, says "started" and
// waits for one line), writes a line to standard error and exits with $STANDIN_EXIT; with
// STANDIN_SIGNAL it kills itself with that signal instead.
constexpr const char* kStandInJava = R"(#!/bin/sh
{ echo "$#"; for argument in "$@"; do echo "[$argument]"; done; } > "$RECORD/arguments"
pwd > "$RECORD/directory"
printf '%s' "${LAUNCHER_PROBE-unset}" > "$RECORD/probe"
if [ -n "$STANDIN_SIGNAL" ]; then kill -s "$STANDIN_SIGNAL" $$; fi
if [ -n "$STANDIN_WAIT" ]; then
  echo started
  read -r line
  echo "got $line"
else
  cat
fi
echo "stand-in error output" >&2
exit "${STANDIN_EXIT:-0}"
)";

std::string contentsOf(const std::string& path) {
  std::ifstream file(path);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

class LauncherProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { bin.writeFile("java", kStandInJava, /*executable=*/true); }

  // The launcher, started in `work` with the stand-in first on PATH and `settings` added to
  // its environment.
  ProcessOptions launcher(std::vector<std::string> settings = {}) const {
    ProcessOptions options({LAUNCHER_PROGRAM});
    options.workingDirectory = work.path();
    options.environment = {"PATH=" + bin.path() + ":/usr/bin:/bin", "RECORD=" + bin.path()};
    options.environment.insert(options.environment.end(), settings.begin(), settings.end());
    return options;
  }

  TemporaryDirectory bin;   // the stand-in and what it records
  TemporaryDirectory work;  // the launcher's working directory
};

TEST_F(LauncherProgramTest, RunsJavaServerWithTheLaunchersStreamsDirectoryAndEnvironment) {
  const auto result =
      run(launcher({"LAUNCHER_PROBE=a value  with blanks"}), "first line\nsecond line\n");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 0);
  EXPECT_EQ(result.output, "first line\nsecond line\n");
  EXPECT_EQ(result.errors, "stand-in error output\n") << "the launcher adds nothing of its own";
  EXPECT_EQ(contentsOf(bin.path() + "/arguments"), "1\n[server]\n");
  EXPECT_EQ(contentsOf(bin.path() + "/directory"), work.path() + "\n");
  EXPECT_EQ(contentsOf(bin.path() + "/probe"), "a value  with blanks");
}

TEST_F(LauncherProgramTest, ExitsWithTheCommandsStatus) {
  for (const int status : {0, 3, 42}) {
    SCOPED_TRACE("command exits with " + std::to_string(status));
    const auto result = run(launcher({"STANDIN_EXIT=" + std::to_string(status)}));
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), status);
    EXPECT_EQ(result.errors, "stand-in error output\n");
  }
}

TEST_F(LauncherProgramTest, CommandEndedBySignalGives128PlusItsNumber) {
  for (const auto& [name, number] : {std::pair{"TERM", SIGTERM}, std::pair{"KILL", SIGKILL}}) {
    SCOPED_TRACE(std::string("command killed by SIG") + name);
    const auto result = run(launcher({std::string("STANDIN_SIGNAL=") + name}));
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 128 + number);
    // The interpreter may say how the command ended ("Terminated"); the launcher says nothing.
    EXPECT_EQ(result.errors.find("launcher"), std::string::npos) << result.errors;
  }
}

TEST_F(LauncherProgramTest, MissingJavaGivesTheInterpretersStatusAndNothingFromTheLauncher) {
  ProcessOptions options = launcher();
  options.environment.push_back("PATH=" + work.path());  // an empty folder: no java there
  const auto result = run(options);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 127);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.errors.find("java"), std::string::npos) << "the interpreter names the command";
  EXPECT_EQ(result.errors.find("launcher"), std::string::npos);
}

TEST_F(LauncherProgramTest, SurvivesInterruptAndQuitWhileTheCommandRuns) {
  Process running(launcher({"STANDIN_WAIT=1", "STANDIN_EXIT=5"}));
  ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << "seen: '" << running.output() << "'";
  ASSERT_EQ(::kill(running.pid(), SIGINT), 0);  // to the launcher only, not its command
  ASSERT_EQ(::kill(running.pid(), SIGQUIT), 0);
  running.write("go\n");
  const auto result = running.wait(10s);  // and it ends as soon as the command has ended
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 5);
  EXPECT_EQ(result.output, "started\ngot go\n");
}

TEST_F(LauncherProgramTest, CollectsTheStatusEvenWhenStartedWithChildSignalsIgnored) {
  ProcessOptions options = launcher({"STANDIN_EXIT=3"});
  options.ignoredSignals = {SIGCHLD};
  const auto result = run(options);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 3);
  EXPECT_EQ(result.errors, "stand-in error output\n");
}

// A tiny Java program named `server`: test data standing in for the user's own server.
constexpr const char* kServerSource = R"(public class server {
  public static void main(String[] arguments) {
    System.out.println("server ran with " + arguments.length + " arguments");
    System.exit(7);
  }
}
)";

TEST(LauncherWithJdkTest, RunsTheServerClassInTheWorkingDirectory) {
  const auto jdk = run(ProcessOptions({"/bin/sh", "-c", "command -v java && command -v javac"}));
  if (jdk.exitCode() != 0) {
    GTEST_SKIP() << "java or javac is not on PATH, so there is no JDK to run a server with";
  }
  TemporaryDirectory work;
  work.writeFile("server.java", kServerSource);
  ProcessOptions compile({"/bin/sh", "-c", "javac server.java"});
  compile.workingDirectory = work.path();
  const auto compiled = run(compile, {}, 120s);
  ASSERT_EQ(compiled.exitCode(), 0) << compiled.describe();

  ProcessOptions options({LAUNCHER_PROGRAM});
  options.workingDirectory = work.path();
  const auto result = run(options, {}, 120s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 7);
  EXPECT_EQ(result.output, "server ran with 0 arguments\n");
}

}  // namespace
