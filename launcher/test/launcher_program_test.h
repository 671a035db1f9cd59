#ifndef LAUNCHER_TEST_LAUNCHER_PROGRAM_TEST_H_
#define LAUNCHER_TEST_LAUNCHER_PROGRAM_TEST_H_

// What the launcher's end-to-end tests share: the stand-in `java` programs, the fixtures that
// run the built launcher, the ways of stopping it and a server compiled by the real JDK.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printable.h"
#include "proc.h"
#include "process.h"
#include "sanitized.h"

namespace launcher_test {

using namespace testsupport;

// Records its arguments, working directory and one environment variable into $RECORD, then
// passes standard input through to standard output (or, with STANDIN_WAIT, says "started" and
// waits for one line), writes a line to standard error and exits with $STANDIN_EXIT; with
// STANDIN_SIGNAL it kills itself with that signal instead, and with STANDIN_KILL_INTERPRETER it
// kills itself and the interpreter that runs it with SIGKILL.
inline constexpr const char* kStandInJava = R"(#!/bin/sh
{ echo "$#"; for argument in "$@"; do echo "[$argument]"; done; } > "$RECORD/arguments"
pwd > "$RECORD/directory"
printf '%s' "${LAUNCHER_PROBE-unset}" > "$RECORD/probe"
if [ -n "$STANDIN_SIGNAL" ]; then kill -s "$STANDIN_SIGNAL" $$; fi
if [ -n "$STANDIN_KILL_INTERPRETER" ]; then kill -s KILL $PPID $$; fi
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

// Whether the launcher `pid` handles SIGINT, as it does once the server's `java` has started
// (std::system ignores SIGINT until then), within 10 s.
inline bool catchesInterrupt(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    if ((caughtSignalsOf(pid) >> (SIGINT - 1) & 1) != 0) {
      return true;
    }
    ::usleep(10'000);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Whether any process is left in the process group `group`.
inline bool groupIsEmpty(pid_t group) { return ::kill(-group, 0) == -1 && errno == ESRCH; }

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

// Whether this machine lets a test start a program as process 1 of a PID namespace of its own.
inline bool processNamespacesAllowed() {
  static const bool allowed =
      run(ProcessOptions({"/bin/sh", "-c", "unshare --fork --pid --mount-proc true"})).exitCode() ==
      0;
  return allowed;
}

// `options` run where /proc is an empty file system (in a mount namespace of their own), so
// that the launcher cannot find its server there. The wrapper execs, so the launcher keeps the
// pid that the test started.
inline ProcessOptions withoutProc(ProcessOptions options) {
  std::vector<std::string> argv = {"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                                   "/usr/bin/mount -t tmpfs none /proc && exec \"$0\" \"$@\""};
  argv.insert(argv.end(), options.argv.begin(), options.argv.end());
  options.argv = argv;
  return options;
}

// Whether this machine lets a test run a program in a mount namespace of its own.
inline bool mountNamespacesAllowed() {
  static const bool allowed =
      run(ProcessOptions({"/bin/sh", "-c", "unshare --mount true"})).exitCode() == 0;
  return allowed;
}

// `options` run in a mount namespace of their own in which `shell` is bound over /bin/sh (and
// so over the file it names), as a system whose /bin/sh is that shell has it. The wrapper
// execs, so the program keeps the pid that the test started.
inline ProcessOptions underShell(ProcessOptions options, const std::string& shell) {
  std::vector<std::string> argv = {"/usr/bin/unshare",
                                   "--mount",
                                   "/bin/dash",
                                   "-c",
                                   "/usr/bin/mount --bind \"$0\" /bin/sh && exec \"$@\"",
                                   shell};
  argv.insert(argv.end(), options.argv.begin(), options.argv.end());
  options.argv = argv;
  return options;
}

// The launcher with the recording stand-in as `java`: the signals it got, one number a line.
class LauncherAsInitTest : public LauncherProgramTest {
 protected:
  void SetUp() override {
    ::unlink((bin.path() + "/java").c_str());
    ASSERT_EQ(::symlink(RECORDING_JAVA_PROGRAM, (bin.path() + "/java").c_str()), 0);
  }
  // The launcher in a process group of its own: a fault that signals the launcher's group
  // (kill(0, ...) for kill(-1, ...) or for a server's pid) then reaches neither the test nor
  // whatever runs the test.
  ProcessOptions launcher(std::vector<std::string> settings = {}) const {
    ProcessOptions options = LauncherProgramTest::launcher(std::move(settings));
    options.ownProcessGroup = true;
    return options;
  }
  std::string recorded() const { return contentsOf(bin.path() + "/signals"); }
  // Once the launcher has taken SIGINT back from std::system, interrupts it: the server gets
  // the signal once and dies of it, and the launcher ends with 130.
  void checkInterruptEndsBoth(pid_t launcher, Process& running) const {
    ASSERT_TRUE(catchesInterrupt(launcher)) << "the launcher never took SIGINT back";
    ASSERT_EQ(::kill(launcher, SIGINT), 0);
    const auto result = running.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 128 + SIGINT);
    EXPECT_TRUE(recordedOnce(SIGINT)) << recorded();
  }
  bool recordedOnce(int signal) const {
    const std::string line = std::to_string(signal) + "\n";
    const std::string all = "\n" + recorded();
    const std::size_t first = all.find("\n" + line);
    return first != std::string::npos && all.find("\n" + line, first + 1) == std::string::npos;
  }
  // The server: the one child of the launcher's interpreter.
  static pid_t serverOf(pid_t launcher) {
    const std::vector<pid_t> interpreter = childrenOf(launcher);
    if (interpreter.size() != 1) {
      return -1;
    }
    const std::vector<pid_t> server = childrenOf(interpreter.front());
    return server.size() == 1 ? server.front() : -1;
  }
};

// The ways in which a service manager, a supervisor, a terminal or a container stops the
// launcher.
enum class Stop {
  termToLauncher,
  hupToLauncher,
  termToGroup,
  hupToGroup,
  killInterpreterThenTerm,  // the interpreter dies first; then SIGTERM to the launcher
  termAsProcessOne,         // the launcher is process 1 of a PID namespace; SIGTERM from outside
};

struct StopCase {
  const char* name;
  Stop how;
  int jvmStatus;           // what the launcher reports for a JVM server
  const char* hookStatus;  // the status that the JVM server's hook exits with, if any
};

inline const StopCase kStopCases[] = {
    {"TermToTheLauncher", Stop::termToLauncher, 128 + SIGTERM, nullptr},
    {"HupToTheLauncher", Stop::hupToLauncher, 128 + SIGHUP, nullptr},
    {"TermToItsProcessGroup", Stop::termToGroup, 128 + SIGTERM, nullptr},
    {"HupToItsProcessGroup", Stop::hupToGroup, 128 + SIGHUP, nullptr},
    {"InterpreterKilledThenTermToTheLauncher", Stop::killInterpreterThenTerm, 128 + SIGTERM,
     nullptr},
    {"TermToTheLauncherAsProcessOne", Stop::termAsProcessOne, 128 + SIGTERM, nullptr},
    {"TermToTheLauncherWithAStatusChosenByTheHook", Stop::termToLauncher, 3, "3"},
};

inline void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

inline std::string stopCaseName(const ::testing::TestParamInfo<StopCase>& info) {
  return info.param.name;
}

// Starts the launcher as `options` says, waits for the server's `started` line, stops the
// launcher as `how` says and checks that the stop reached the server: its hook runs once, to its
// end, while the launcher still runs; the launcher then exits with `expectedStatus`, and
// nothing of its process group is left.
inline void checkStopReachesTheServer(ProcessOptions options, Stop how, const std::string& hookFile,
                                      std::string_view started, int expectedStatus,
                                      std::chrono::milliseconds timeout,
                                      const std::string& shell = "") {
  if (how == Stop::termAsProcessOne) {
    options.argv.insert(options.argv.begin(),
                        {"/usr/bin/unshare", "--fork", "--pid", "--mount-proc"});
  }
  if (!shell.empty()) {
    options = underShell(options, shell);
  }
  options.ownProcessGroup = true;
  Process running(options);
  ASSERT_TRUE(running.waitForOutput(started, timeout)) << printable(running.output());
  pid_t launcher = running.pid();
  if (how == Stop::termAsProcessOne) {
    const std::vector<pid_t> children = childrenOf(running.pid());
    ASSERT_EQ(children.size(), 1u) << "unshare runs the launcher";
    launcher = children.front();
  }
  switch (how) {
    case Stop::termToLauncher:
    case Stop::termAsProcessOne:
      ASSERT_EQ(::kill(launcher, SIGTERM), 0);
      break;
    case Stop::hupToLauncher:
      ASSERT_EQ(::kill(launcher, SIGHUP), 0);
      break;
    case Stop::termToGroup:
      ASSERT_EQ(::kill(-running.processGroup(), SIGTERM), 0);
      break;
    case Stop::hupToGroup:
      ASSERT_EQ(::kill(-running.processGroup(), SIGHUP), 0);
      break;
    case Stop::killInterpreterThenTerm: {
      const std::vector<pid_t> children = childrenOf(launcher);
      ASSERT_EQ(children.size(), 1u) << "the launcher runs exactly one command interpreter";
      ASSERT_EQ(::kill(children.front(), SIGKILL), 0);
      ::usleep(300'000);
      ASSERT_TRUE(isRunning(launcher)) << "the launcher ended with the interpreter";
      ASSERT_EQ(::kill(launcher, SIGTERM), 0);
      break;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (contentsOf(hookFile).empty() && std::chrono::steady_clock::now() < deadline) {
    ::usleep(10'000);
  }
  ASSERT_EQ(contentsOf(hookFile).substr(0, 13), "hook started\n")
      << "the stop never reached the server";
  EXPECT_TRUE(isRunning(launcher)) << "the launcher ended while the server's hook ran";
  const auto result = running.wait(timeout);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), expectedStatus) << printable(result.errors);
  EXPECT_EQ(contentsOf(hookFile), "hook started\nhook done\n")
      << "the hook ran once, and to its end before the launcher ended";
  EXPECT_TRUE(groupIsEmpty(running.processGroup())) << "a process of the group was left behind";
}

// A `server` whose shutdown hook takes a second: it appends "hook started" to the file
// $HOOK_FILE, sleeps, appends "hook done", and halts with $HOOK_STATUS if that is set (otherwise
// the JVM exits as it does for the signal that stopped it). It serves, that is sleeps, until it
// is stopped.
inline constexpr const char* kStoppingServerSource = R"(import java.io.FileWriter;

public class server {
  static void append(String file, String line) throws Exception {
    try (FileWriter writer = new FileWriter(file, true)) {
      writer.write(line + "\n");
    }
  }

  public static void main(String[] arguments) throws Exception {
    String file = System.getenv("HOOK_FILE");
    Runtime.getRuntime().addShutdownHook(new Thread(() -> {
      try {
        append(file, "hook started");
        Thread.sleep(1000);
        append(file, "hook done");
        String status = System.getenv("HOOK_STATUS");
        if (status != null) {
          Runtime.getRuntime().halt(Integer.parseInt(status));
        }
      } catch (Exception e) {
        throw new RuntimeException(e);
      }
    }));
    System.out.println("serving");
    System.out.flush();
    Thread.sleep(600000);
  }
}
)";

// A `server` that starts a child of its own, `sleep 1000`, as a server starts helpers, says

// The class `server` from `Source`, compiled once for the suite in a directory of its own.
template <const char* const& Source>
class CompiledServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto jdk = run(ProcessOptions({"/bin/sh", "-c", "command -v java && command -v javac"}));
    if (jdk.exitCode() != 0) {
      return;
    }
    work_ = std::make_unique<TemporaryDirectory>();
    work_->writeFile("server.java", Source);
    ProcessOptions compile({"/bin/sh", "-c", "javac server.java"});
    compile.workingDirectory = work_->path();
    compiled_ = run(compile, {}, 120s);
  }
  static void TearDownTestSuite() { work_.reset(); }

  void SetUp() override {
    if (work_ == nullptr) {
      GTEST_SKIP() << "java or javac is not on PATH, so there is no JDK to run a server with";
    }
    ASSERT_EQ(compiled_.exitCode(), 0) << compiled_.describe();
  }

  static ProcessOptions launcherInServerDirectory() {
    ProcessOptions options({LAUNCHER_PROGRAM});
    options.workingDirectory = work_->path();
    return options;
  }

  static inline std::unique_ptr<TemporaryDirectory> work_;
  static inline ProcessResult compiled_;
};

// The stop `c` of a launcher whose server is the compiled stopping server, run as `options` say
// (and under `shell` where it is given), checked as checkStopReachesTheServer does.
inline void checkJdkServerStop(const StopCase& c, ProcessOptions options,
                               const std::string& shell = "") {
  TemporaryDirectory record;
  const std::string hookFile = record.path() + "/hook";
  options.environment = {"HOOK_FILE=" + hookFile};
  if (c.hookStatus != nullptr) {
    options.environment.push_back(std::string("HOOK_STATUS=") + c.hookStatus);
  }
  checkStopReachesTheServer(options, c.how, hookFile, "serving\n", c.jvmStatus, 60s, shell);
}

}  // namespace launcher_test

#endif  // LAUNCHER_TEST_LAUNCHER_PROGRAM_TEST_H_
