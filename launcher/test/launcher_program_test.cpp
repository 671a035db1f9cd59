// Runs the built launcher as a user would, with a stand-in `java` first on PATH, and once with
// the real JDK.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "printable.h"
#include "proc.h"
#include "process.h"

namespace {

using namespace testsupport;

// Records its arguments, working directory and one environment variable into $RECORD, then
// passes standard input through to standard output (or, with STANDIN_WAIT, says "started" and
// waits for one line), writes a line to standard error and exits with $STANDIN_EXIT; with
// STANDIN_SIGNAL it kills itself with that signal instead, and with STANDIN_KILL_INTERPRETER it
// kills itself and the interpreter that runs it with SIGKILL.
constexpr const char* kStandInJava = R"(#!/bin/sh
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
bool catchesInterrupt(pid_t pid) {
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
bool groupIsEmpty(pid_t group) { return ::kill(-group, 0) == -1 && errno == ESRCH; }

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

TEST_F(LauncherProgramTest, QuitKeyAtATerminalReachesJavaAndLeavesTheLauncherWaiting) {
  ::unlink((bin.path() + "/java").c_str());
  ASSERT_EQ(::symlink(QUIT_HANDLING_JAVA_PROGRAM, (bin.path() + "/java").c_str()), 0);
  ProcessOptions options = launcher();
  // The launcher leads the terminal's foreground process group.
  options.terminalInput = options.terminalOutput = true;
  Process running(options);
  ASSERT_TRUE(running.waitForOutput("started", 10s)) << printable(running.output());
  running.write("\x1c");  // Ctrl-\: the terminal sends SIGQUIT to the whole group
  ASSERT_TRUE(running.waitForOutput("quit handled", 10s)) << printable(running.output());
  running.write("\x1c");
  ASSERT_TRUE(
      running.waitForOutput("quit handled", 10s, running.output().rfind("quit handled") + 1))
      << "a second quit is answered too: " << printable(running.output());
  running.write("5\n");
  const auto result = running.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 5) << "the launcher waited for java and passed its status on";
  EXPECT_EQ(result.errors, "");
}

// A java that sets no quit handler of its own starts with SIGQUIT ignored, as its interpreter
// does, so that a quit to the whole group ends neither of them.
TEST_F(LauncherProgramTest, QuitToTheGroupLeavesAJavaWithoutAQuitHandlerRunning) {
  ProcessOptions options = launcher({"STANDIN_WAIT=1", "STANDIN_EXIT=3"});
  options.ownProcessGroup = true;
  Process running(options);
  ASSERT_TRUE(running.waitForOutput("started", 10s)) << printable(running.output());
  ASSERT_EQ(::kill(-running.processGroup(), SIGQUIT), 0);
  running.write("go\n");
  const auto result = running.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 3) << printable(result.output);
  EXPECT_NE(result.output.find("got go"), std::string::npos) << printable(result.output);
}

TEST_F(LauncherProgramTest, InterruptKeyAtATerminalStopsJavaAndGives130) {
  ProcessOptions options = launcher({"STANDIN_WAIT=1", "STANDIN_EXIT=5"});
  options.terminalInput = options.terminalOutput = true;
  Process running(options);
  ASSERT_TRUE(running.waitForOutput("started", 10s)) << printable(running.output());
  running.write("\x03");  // Ctrl-C: the terminal sends SIGINT to the whole group
  const auto result = running.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 128 + SIGINT) << printable(result.output);
}

TEST_F(LauncherProgramTest, InterpreterEndedBySignalWithItsCommandGives128PlusItsNumber) {
  // What std::system reports here is a death by signal, not an exit status that the
  // interpreter made up for its command, and no server outlives the interpreter.
  const auto result = run(launcher({"STANDIN_KILL_INTERPRETER=1"}));
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 128 + SIGKILL);
  EXPECT_EQ(result.errors.find("launcher"), std::string::npos) << printable(result.errors);
}

TEST_F(LauncherProgramTest, CommandThatCannotBeStartedIsReportedWith125) {
  // A limit of one process for the launcher's user: the launcher runs, but the fork of the
  // interpreter fails. Root is exempt from the limit, so as root the launcher runs as a user
  // that has no other process: one of its own for each run, so that runs side by side do not
  // count against each other.
  const bool root = ::geteuid() == 0;
  if (::access("/usr/bin/prlimit", X_OK) != 0) {
    GTEST_SKIP() << "prlimit is missing, so no process limit can be set";
  }
  if (root && ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "setpriv is missing, so root cannot run the launcher under a process limit";
  }
  TemporaryDirectory copy;  // a launcher that any user may run
  ASSERT_EQ(::chmod(copy.path().c_str(), 0755), 0);
  const std::string program = copy.writeFile("launcher", contentsOf(LAUNCHER_PROGRAM), true);
  std::vector<std::string> argv = {"/usr/bin/prlimit", "--nproc=1"};
  if (root) {
    const std::string unusedId = std::to_string(60000 + ::getpid() % 5000);
    argv.insert(argv.end(), {"/usr/bin/setpriv", "--reuid=" + unusedId, "--regid=" + unusedId,
                             "--clear-groups"});
  }
  argv.push_back(program);
  ProcessOptions options(argv);
  options.environment = launcher().environment;
  // LeakSanitizer's exit check starts a thread, which the same limit forbids.
  options.environment.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
  const auto result = run(options);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 125) << printable(result.errors);
  EXPECT_EQ(result.errors, "launcher: cannot run java server: Resource temporarily unavailable\n");
  EXPECT_EQ(result.output, "");
}

TEST_F(LauncherProgramTest, CollectsTheStatusEvenWhenStartedWithChildSignalsIgnored) {
  ProcessOptions options = launcher({"STANDIN_EXIT=3"});
  options.ignoredSignals = {SIGCHLD};
  const auto result = run(options);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 3);
  EXPECT_EQ(result.errors, "stand-in error output\n");
}

// Whether this machine lets a test start a program as process 1 of a PID namespace of its own.
bool processNamespacesAllowed() {
  static const bool allowed =
      run(ProcessOptions({"/bin/sh", "-c", "unshare --fork --pid --mount-proc true"})).exitCode() ==
      0;
  return allowed;
}

// Polls `condition` every 10 ms for at most `timeout`; whether it came true.
template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    ::usleep(10'000);
  }
  return true;
}

// The launcher with the recording stand-in as `java`: the signals it got, one number a line.
class LauncherAsInitTest : public LauncherProgramTest {
 protected:
  void SetUp() override {
    ::unlink((bin.path() + "/java").c_str());
    ASSERT_EQ(::symlink(RECORDING_JAVA_PROGRAM, (bin.path() + "/java").c_str()), 0);
  }
  std::string recorded() const { return contentsOf(bin.path() + "/signals"); }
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

TEST_F(LauncherAsInitTest, EverySignalSentToTheLauncherReachesTheServerOnce) {
  Process running(launcher());
  ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
  ASSERT_TRUE(catchesInterrupt(running.pid())) << "the launcher never took SIGINT back";
  const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM,  SIGPIPE,      SIGXCPU,  SIGXFSZ, SIGVTALRM,
                         SIGPROF, SIGIO,   SIGPWR,   SIGSTKFLT,    SIGWINCH, SIGURG,  SIGCONT,
                         SIGQUIT, SIGHUP,  SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  for (const int signal : signals) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    ASSERT_EQ(::kill(running.pid(), signal), 0);
    EXPECT_TRUE(eventually([&] { return recordedOnce(signal); })) << recorded();
    EXPECT_TRUE(isRunning(running.pid())) << "the signal ended the launcher";
  }
  ASSERT_EQ(::kill(running.pid(), SIGINT), 0);  // sent by kill: the server's, and it dies of it
  const auto result = running.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 128 + SIGINT);
  EXPECT_TRUE(recordedOnce(SIGINT)) << recorded();
}

TEST_F(LauncherAsInitTest, TerminalKeysReachTheServerOnceThroughItsGroup) {
  ProcessOptions options = launcher();
  options.terminalInput = options.terminalOutput = true;
  Process running(options);
  ASSERT_TRUE(running.waitForOutput("started", 10s)) << printable(running.output());
  running.write("\x1c");  // Ctrl-\: SIGQUIT to the whole group
  EXPECT_TRUE(eventually([&] { return recordedOnce(SIGQUIT); })) << recorded();
  running.write("\x03");  // Ctrl-C
  const auto result = running.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 128 + SIGINT);
  EXPECT_EQ(recorded(), std::to_string(SIGQUIT) + "\n" + std::to_string(SIGINT) + "\n");
}

TEST_F(LauncherAsInitTest, StopSignalStopsTheServerAndTheLauncherAndContinueResumesBoth) {
  // In a process group of its own, as a shell's job: in an orphaned group (CI's may be one)
  // the kernel discards a SIGTSTP whose action is to stop.
  ProcessOptions options = launcher();
  options.ownProcessGroup = true;
  Process running(options);
  ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
  const pid_t server = serverOf(running.pid());
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(running.pid(), SIGTSTP), 0);
  EXPECT_TRUE(eventually([&] { return stateOf(server) == 'T' && stateOf(running.pid()) == 'T'; }))
      << "server " << stateOf(server) << ", launcher " << stateOf(running.pid());
  ASSERT_EQ(::kill(running.pid(), SIGCONT), 0);
  EXPECT_TRUE(eventually([&] { return stateOf(server) != 'T' && stateOf(running.pid()) != 'T'; }))
      << "server " << stateOf(server) << ", launcher " << stateOf(running.pid());
  EXPECT_TRUE(eventually([&] { return recordedOnce(SIGCONT); })) << recorded();
  ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
  const auto result = running.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 128 + SIGTERM);
}

TEST_F(LauncherAsInitTest, WhatTheServerLeavesBehindNeitherDelaysNorChangesItsStatus) {
  const struct {
    const char* name;
    std::vector<std::string> settings;
    bool stop;  // SIGTERM to the launcher once the server has started
    int status;
  } cases[] = {
      {"exits 3, its child exits 7 later", {"STANDIN_CHILD=30 7", "STANDIN_EXIT=3"}, false, 3},
      {"stopped by SIGTERM, its child sleeps on", {"STANDIN_CHILD=1000 0"}, true, 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options = launcher(c.settings);
    options.ownProcessGroup = true;
    Process running(options);
    if (c.stop) {
      ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
      ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
    }
    // Well before the child ends: the launcher does not wait for it.
    const auto result = running.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), c.status);
    ::kill(-running.processGroup(), SIGKILL);  // the child left behind
  }
}

TEST_F(LauncherAsInitTest, OrphansAreReapedAsTheyEnd) {
  Process running(launcher({"STANDIN_ORPHANS=100"}));
  ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
  const auto zombies = [&] {
    int count = 0;
    for (const pid_t child : childrenOf(running.pid())) {
      count += stateOf(child) == 'Z' ? 1 : 0;
    }
    return count;
  };
  // Each orphan ends 20 ms after it was made: then only the interpreter is the launcher's child,
  // which holds no zombie.
  EXPECT_TRUE(eventually([&] { return childrenOf(running.pid()).size() == 1; }))
      << childrenOf(running.pid()).size() << " children, " << zombies() << " of them zombies";
  ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
  const auto result = running.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 128 + SIGTERM);
}

TEST_F(LauncherAsInitTest, AsProcessOneSignalsFromOutsideReachTheServer) {
  if (!processNamespacesAllowed()) {
    GTEST_SKIP() << "this machine does not let the test make a PID namespace (unshare --pid)";
  }
  // With /proc of its own, and with the outer /proc, whose pids it must not use.
  for (const bool ownProc : {true, false}) {
    SCOPED_TRACE(ownProc ? "with --mount-proc" : "with the outer /proc");
    ::unlink((bin.path() + "/signals").c_str());
    ProcessOptions options = launcher();
    options.argv.insert(options.argv.begin(), {"/usr/bin/unshare", "--fork", "--pid"});
    if (ownProc) {
      options.argv.insert(options.argv.begin() + 3, "--mount-proc");
    }
    Process running(options);
    ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
    const std::vector<pid_t> children = childrenOf(running.pid());
    ASSERT_EQ(children.size(), 1u) << "unshare runs the launcher";
    // std::system ignores SIGINT until the launcher sees java start and takes it back.
    ASSERT_TRUE(catchesInterrupt(children.front())) << "the launcher never took SIGINT back";
    // With the outer /proc, every process of the namespace gets the signal, the interpreter as
    // well; one that it does not handle would end it and race the server for the status.
    const std::vector<int> sent =
        ownProc ? std::vector<int>{SIGUSR1, SIGUSR2, SIGINT} : std::vector<int>{SIGINT};
    for (const int signal : sent) {
      ASSERT_EQ(::kill(children.front(), signal), 0);
      EXPECT_TRUE(eventually([&] { return recordedOnce(signal); }))
          << "signal " << signal << ": " << recorded();
    }
    const auto result = running.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 128 + SIGINT);
  }
}

TEST_F(LauncherProgramTest, StopSignalsReachTheServerOnlyAsTheStarterLeftThem) {
  // A server that sleeps a second: java execs a copy of sleep whose command name holds a blank
  // and a parenthesis, which the launcher's reading of /proc must step over.
  const std::string sleeper = bin.path() + "/srv) x";
  bin.writeFile("srv) x", contentsOf("/bin/sleep"), /*executable=*/true);
  bin.writeFile("java", "#!/bin/sh\nexec \"" + sleeper + "\" 1\n", /*executable=*/true);
  const struct {
    const char* name;
    bool ignoredByTheStarter;
    int status;
  } cases[] = {
      {"SIGTERM reaches the server, whatever its command name", false, 128 + SIGTERM},
      {"SIGTERM ignored by the starter stays ignored, and is not passed on", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessOptions options = launcher();
    if (c.ignoredByTheStarter) {
      options.ignoredSignals = {SIGTERM};
    }
    Process running(options);
    ASSERT_TRUE(eventually([&] {
      // Each list read once: a process may end between two readings.
      const std::vector<pid_t> shells = childrenOf(running.pid());
      if (shells.size() != 1) {
        return false;
      }
      const std::vector<pid_t> servers = childrenOf(shells.front());
      return servers.size() == 1 &&
             contentsOf("/proc/" + std::to_string(servers.front()) + "/comm") == "srv) x\n";
    })) << "the server never started";
    ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
    const auto result = running.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), c.status);
  }
}

TEST_F(LauncherProgramTest, WithoutProcAStopEndsTheLauncherByTheSignal) {
  // /proc hidden under an empty file system in a mount namespace of the launcher's own: the
  // server cannot be found, so the stop is the launcher's own, and ends it by its default
  // action, not with an exit status.
  if (run(ProcessOptions({"/bin/sh", "-c", "unshare --mount true"})).exitCode() != 0) {
    GTEST_SKIP() << "this machine does not let the test make a mount namespace (unshare --mount)";
  }
  bin.writeFile("java", "#!/bin/sh\necho started\nexec sleep 30 </dev/null >/dev/null 2>&1\n",
                /*executable=*/true);
  ProcessOptions options = launcher();
  options.argv = {
      "/usr/bin/unshare", "--mount", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\"",
      LAUNCHER_PROGRAM};
  options.ownProcessGroup = true;
  Process running(options);
  ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
  ASSERT_EQ(::kill(running.pid(), SIGTERM),
            0);  // unshare execs the shell, which execs the launcher
  EXPECT_TRUE(eventually([&] { return stateOf(running.pid()) == 'Z'; }));
  ::kill(-running.processGroup(), SIGKILL);  // the interpreter and server, left behind as before
  const auto result = running.wait(10s);
  ASSERT_TRUE(result.signalled()) << result.describe();
  EXPECT_EQ(result.signal(), SIGTERM);
}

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

const StopCase kStopCases[] = {
    {"TermToTheLauncher", Stop::termToLauncher, 128 + SIGTERM, nullptr},
    {"HupToTheLauncher", Stop::hupToLauncher, 128 + SIGHUP, nullptr},
    {"TermToItsProcessGroup", Stop::termToGroup, 128 + SIGTERM, nullptr},
    {"HupToItsProcessGroup", Stop::hupToGroup, 128 + SIGHUP, nullptr},
    {"InterpreterKilledThenTermToTheLauncher", Stop::killInterpreterThenTerm, 128 + SIGTERM,
     nullptr},
    {"TermToTheLauncherAsProcessOne", Stop::termAsProcessOne, 128 + SIGTERM, nullptr},
    {"TermToTheLauncherWithAStatusChosenByTheHook", Stop::termToLauncher, 3, "3"},
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

std::string stopCaseName(const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; }

// Starts the launcher as `options` says, waits for the server's `started` line, stops the
// launcher as `how` says and checks that the stop reached the server: its hook runs once, to its
// end, while the launcher still runs; the launcher then exits with `expectedStatus`, and
// nothing of its process group is left.
void checkStopReachesTheServer(ProcessOptions options, Stop how, const std::string& hookFile,
                               std::string_view started, int expectedStatus,
                               std::chrono::milliseconds timeout) {
  if (how == Stop::termAsProcessOne) {
    options.argv.insert(options.argv.begin(),
                        {"/usr/bin/unshare", "--fork", "--pid", "--mount-proc"});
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

class LauncherStopTest : public LauncherProgramTest,
                         public ::testing::WithParamInterface<StopCase> {};

TEST_P(LauncherStopTest, StopReachesTheServerAndTheLauncherOutlivesIt) {
  if (GetParam().how == Stop::termAsProcessOne && !processNamespacesAllowed()) {
    GTEST_SKIP() << "this machine does not let the test make a PID namespace (unshare --pid)";
  }
  ::unlink((bin.path() + "/java").c_str());
  ASSERT_EQ(::symlink(STOPPING_JAVA_PROGRAM, (bin.path() + "/java").c_str()), 0);
  const std::string hookFile = work.path() + "/hook";
  checkStopReachesTheServer(launcher({"HOOK_FILE=" + hookFile}), GetParam().how, hookFile,
                            "started\n", 3, 10s);
}

INSTANTIATE_TEST_SUITE_P(Stops, LauncherStopTest, ::testing::ValuesIn(kStopCases), stopCaseName);

// A tiny Java program named `server`: test data standing in for the user's own server. It
// reads one line, so that a test can signal it while it runs, and ends with status 7.
constexpr const char* kServerSource = R"(import java.io.BufferedReader;
import java.io.InputStreamReader;

public class server {
  public static void main(String[] arguments) throws Exception {
    System.out.println("server ran with " + arguments.length + " arguments");
    System.out.flush();
    String line = new BufferedReader(new InputStreamReader(System.in)).readLine();
    System.out.println("server read " + line);
    System.exit(7);
  }
}
)";

// A `server` whose shutdown hook takes a second: it appends "hook started" to the file
// $HOOK_FILE, sleeps, appends "hook done", and halts with $HOOK_STATUS if that is set (otherwise
// the JVM exits as it does for the signal that stopped it). It serves, that is sleeps, until it
// is stopped.
constexpr const char* kStoppingServerSource = R"(import java.io.FileWriter;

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
// "serving" and serves until it is stopped.
constexpr const char* kParentServerSource = R"(public class server {
  public static void main(String[] arguments) throws Exception {
    new ProcessBuilder("sleep", "1000").start();
    System.out.println("serving");
    System.out.flush();
    Thread.sleep(600000);
  }
}
)";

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

using LauncherWithJdkTest = CompiledServerTest<kServerSource>;

TEST_F(LauncherWithJdkTest, RunsTheServerClassInTheWorkingDirectory) {
  const auto result = run(launcherInServerDirectory(), "hello\n", 120s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 7);
  EXPECT_EQ(result.output, "server ran with 0 arguments\nserver read hello\n");
}

TEST_F(LauncherWithJdkTest, QuitToTheProcessGroupGivesAThreadDumpAndTheLauncherWaits) {
  ProcessOptions options = launcherInServerDirectory();
  options.ownProcessGroup = true;  // as a shell starts a job: the terminal signals this group
  Process running(options);
  ASSERT_TRUE(running.waitForOutput("arguments\n", 120s)) << printable(running.output());
  ASSERT_EQ(::kill(-running.processGroup(), SIGQUIT), 0);
  ASSERT_TRUE(running.waitForOutput("Full thread dump", 60s)) << printable(running.output());
  running.write("go\n");
  const auto result = running.wait(60s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 7) << "the launcher outlived the quit and passed on the status";
  EXPECT_NE(result.output.find("server read go\n"), std::string::npos);
  EXPECT_TRUE(groupIsEmpty(running.processGroup())) << "a process of the group was left behind";
}

using LauncherWithAJdkParentTest = CompiledServerTest<kParentServerSource>;

TEST_F(LauncherWithAJdkParentTest, StopEndsTheLauncherWithTheJvmThoughItsChildRunsOn) {
  ProcessOptions options = launcherInServerDirectory();
  options.ownProcessGroup = true;
  Process running(options);
  ASSERT_TRUE(running.waitForOutput("serving\n", 120s)) << printable(running.output());
  ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
  const auto result = running.wait(60s);     // not the 1000 s of the JVM's child
  ::kill(-running.processGroup(), SIGKILL);  // the child left behind
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 128 + SIGTERM);
}

class LauncherStopWithJdkTest : public CompiledServerTest<kStoppingServerSource>,
                                public ::testing::WithParamInterface<StopCase> {};

TEST_P(LauncherStopWithJdkTest, StopReachesTheServerAndTheLauncherOutlivesIt) {
  if (GetParam().how == Stop::termAsProcessOne && !processNamespacesAllowed()) {
    GTEST_SKIP() << "this machine does not let the test make a PID namespace (unshare --pid)";
  }
  TemporaryDirectory record;
  const std::string hookFile = record.path() + "/hook";
  ProcessOptions options = launcherInServerDirectory();
  options.environment = {"HOOK_FILE=" + hookFile};
  if (GetParam().hookStatus != nullptr) {
    options.environment.push_back(std::string("HOOK_STATUS=") + GetParam().hookStatus);
  }
  checkStopReachesTheServer(options, GetParam().how, hookFile, "serving\n", GetParam().jvmStatus,
                            60s);
}

INSTANTIATE_TEST_SUITE_P(Stops, LauncherStopWithJdkTest, ::testing::ValuesIn(kStopCases),
                         stopCaseName);

}  // namespace
