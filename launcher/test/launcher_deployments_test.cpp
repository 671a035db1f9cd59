// The launcher where deployments put it: another /bin/sh, a terminal that hangs up, hundreds of
// orphans, process 1 beside the outer /proc, no inotify, a `java` replaced as it starts, fault
// signals sent by a process, a stop that its starter blocked; and the real JVM's stops under a
// /bin/sh that runs `java` in its own process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "launcher_program_test.h"

namespace launcher_test {
namespace {

// A command interpreter that a system may have as /bin/sh.
struct Shell {
  const char* name;
  const char* path;  // bound over /bin/sh; null for the machine's own
};

const Shell kShells[] = {
    {"dash", nullptr},
    {"bash", "/usr/bin/bash"},
    {"mksh", "/usr/bin/mksh"},
    {"busybox", "/usr/bin/busybox"},
};

void PrintTo(const Shell& shell, std::ostream* out) { *out << shell.name; }

// The launcher's options under `shell`; false, with the reason in `skipped`, where the machine
// cannot give it that shell.
bool withShell(const Shell& shell, ProcessOptions& options, std::string& skipped) {
  if (shell.path == nullptr) {
    return true;
  }
  if (::access(shell.path, X_OK) != 0) {
    skipped = std::string(shell.path) + " is not installed";
    return false;
  }
  if (!mountNamespacesAllowed()) {
    skipped = "this machine does not let the test make a mount namespace (unshare --mount)";
    return false;
  }
  options = underShell(options, shell.path);
  return true;
}

// The number of the launcher's children that are zombies, and of all its children.
struct Children {
  int zombies = 0;
  int all = 0;
};
Children childrenStateOf(pid_t launcher) {
  Children counted;
  for (const pid_t child : childrenOf(launcher)) {
    ++counted.all;
    counted.zombies += stateOf(child) == 'Z' ? 1 : 0;
  }
  return counted;
}

class LauncherUnderShellTest : public LauncherAsInitTest,
                               public ::testing::WithParamInterface<Shell> {};

// Whether the shell replaces itself with its last command, so that the interpreter's process
// is the server's.
bool execsItsCommand(const Shell& shell) { return shell.path != nullptr; }

TEST_P(LauncherUnderShellTest, SignalsReachTheServerAndTheLauncherEndsWithIt) {
  ProcessOptions options = launcher();
  std::string skipped;
  if (!withShell(GetParam(), options, skipped)) {
    GTEST_SKIP() << skipped;
  }
  Process running(options);
  ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
  // Straight after the start: the signal that other launchers dropped while the interpreter
  // replaced itself with java.
  ASSERT_EQ(::kill(running.pid(), SIGUSR1), 0);
  EXPECT_TRUE(eventually([&] { return recordedOnce(SIGUSR1); })) << recorded();
  ASSERT_TRUE(catchesInterrupt(running.pid())) << "the launcher never took SIGINT back";
  if (execsItsCommand(GetParam())) {
    const std::vector<pid_t> children = childrenOf(running.pid());
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(contentsOf("/proc/" + std::to_string(children.front()) + "/comm"), "java\n")
        << "this shell runs java in its own process";
  }
  for (const int signal : {SIGHUP, SIGQUIT, SIGUSR2}) {
    ASSERT_EQ(::kill(running.pid(), signal), 0);
    EXPECT_TRUE(eventually([&] { return recordedOnce(signal); }))
        << "signal " << signal << ": " << recorded();
  }
  ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
  const auto result = running.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 128 + SIGTERM);
  EXPECT_TRUE(recordedOnce(SIGTERM)) << recorded();
}

TEST_P(LauncherUnderShellTest, AHangUpOfTheTerminalItLeadsReachesTheServerOnce) {
  ProcessOptions options = launcher();
  options.terminalInput = options.terminalOutput = true;  // the launcher leads the session
  std::string skipped;
  if (!withShell(GetParam(), options, skipped)) {
    GTEST_SKIP() << skipped;
  }
  Process running(options);
  ASSERT_TRUE(running.waitForOutput("started", 10s)) << printable(running.output());
  ASSERT_TRUE(catchesInterrupt(running.pid())) << "the launcher never took SIGINT back";
  running.hangUp();  // the kernel sends SIGHUP and SIGCONT to the session's leader alone
  EXPECT_TRUE(eventually([&] { return recordedOnce(SIGHUP) && recordedOnce(SIGCONT); }))
      << recorded();
  ::usleep(100'000);
  EXPECT_TRUE(recordedOnce(SIGHUP)) << "sent once: " << recorded();
  EXPECT_TRUE(isRunning(running.pid())) << "the hang-up ended the launcher";
  ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
  const auto result = running.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 128 + SIGTERM);
}

std::string shellName(const ::testing::TestParamInfo<Shell>& shell) { return shell.param.name; }

INSTANTIATE_TEST_SUITE_P(Shells, LauncherUnderShellTest, ::testing::ValuesIn(kShells), shellName);

TEST_F(LauncherAsInitTest, HundredsOfOrphansAreReapedAsTheyEndAsSubreaperAndAsProcessOne) {
  for (const bool processOne : {false, true}) {
    SCOPED_TRACE(processOne ? "process 1 of a PID namespace" : "a subreaper");
    if (processOne && !processNamespacesAllowed()) {
      continue;  // the subreaper's case has run; this machine makes no PID namespace
    }
    ::unlink((bin.path() + "/signals").c_str());
    ProcessOptions options = launcher({"STANDIN_LIVE_ORPHANS=300", "STANDIN_ORPHANS=100"});
    options.ownProcessGroup = true;
    if (processOne) {
      options.argv.insert(options.argv.begin(),
                          {"/usr/bin/unshare", "--fork", "--pid", "--mount-proc"});
    }
    Process running(options);
    ASSERT_TRUE(running.waitForOutput("started\n", 30s)) << printable(running.output());
    pid_t launcher = running.pid();
    if (processOne) {
      const std::vector<pid_t> children = childrenOf(running.pid());
      ASSERT_EQ(children.size(), 1u) << "unshare runs the launcher";
      launcher = children.front();
    }
    // The interpreter and the 300 that live on: the 100 others were collected as they ended.
    EXPECT_TRUE(eventually([&] {
      const Children now = childrenStateOf(launcher);
      return now.zombies == 0 && now.all == 301;
    })) << childrenStateOf(launcher).all
        << " children, " << childrenStateOf(launcher).zombies << " of them zombies";
    ASSERT_EQ(::kill(launcher, SIGTERM), 0);
    const auto result = running.wait(10s);
    ::kill(-running.processGroup(), SIGKILL);  // the orphans that live on
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 128 + SIGTERM);
  }
}

TEST_F(LauncherAsInitTest, AsProcessOneBesideTheOuterProcOrphansAreReaped) {
  if (!processNamespacesAllowed()) {
    GTEST_SKIP() << "this machine does not let the test make a PID namespace (unshare --pid)";
  }
  ProcessOptions options = launcher({"STANDIN_ORPHANS=100"});
  options.argv.insert(options.argv.begin(), {"/usr/bin/unshare", "--fork", "--pid"});
  Process running(options);
  ASSERT_TRUE(running.waitForOutput("started\n", 30s)) << printable(running.output());
  const std::vector<pid_t> children = childrenOf(running.pid());
  ASSERT_EQ(children.size(), 1u) << "unshare runs the launcher";
  // Each orphan ends 20 ms after it was made: then only the interpreter is left.
  EXPECT_TRUE(eventually([&] { return childrenStateOf(children.front()).all == 1; }))
      << childrenStateOf(children.front()).all << " children, "
      << childrenStateOf(children.front()).zombies << " of them zombies";
  checkInterruptEndsBoth(children.front(), running);
}

TEST_F(LauncherAsInitTest, WithoutInotifyInterruptsArePassedOnAndOrphansReaped) {
  // A user namespace whose limit of inotify instances is 0: no program in it can watch a file.
  const auto probe = run(ProcessOptions(
      {"/usr/bin/unshare", "--user", "--map-root-user", "/bin/sh", "-c",
       "echo 0 > /proc/sys/fs/inotify/max_user_instances && exec python3 -c 'import ctypes, sys; "
       "sys.exit(0 if ctypes.CDLL(None).inotify_init() < 0 else 1)'"}));
  if (probe.exitCode() != 0) {
    GTEST_SKIP() << "this machine does not let the test set inotify's limit in a user namespace";
  }
  ProcessOptions options = launcher({"STANDIN_ORPHANS=100"});
  const std::vector<std::string> wrapper = {
      "/usr/bin/unshare",
      "--user",
      "--map-root-user",
      "/bin/sh",
      "-c",
      "echo 0 > /proc/sys/fs/inotify/max_user_instances && exec \"$0\""};
  options.argv.insert(options.argv.begin(), wrapper.begin(), wrapper.end());
  Process running(options);
  ASSERT_TRUE(running.waitForOutput("started\n", 30s)) << printable(running.output());
  EXPECT_TRUE(eventually([&] { return childrenStateOf(running.pid()).all == 1; }))
      << childrenStateOf(running.pid()).all << " children, "
      << childrenStateOf(running.pid()).zombies << " of them zombies";
  checkInterruptEndsBoth(running.pid(), running);
}

TEST_F(LauncherAsInitTest, AJavaReplacedAsLaunchersStartStillGetsTheirInterrupts) {
  // A package upgrade: a new `java` renamed over the old one, again and again, while launchers
  // start; each launcher's server still gets its SIGINT.
  std::atomic<bool> replacing{true};
  std::thread upgrade([&] {
    const std::string fresh = bin.path() + "/java.new";
    while (replacing) {
      ::unlink(fresh.c_str());
      if (::symlink(RECORDING_JAVA_PROGRAM, fresh.c_str()) == 0) {
        std::rename(fresh.c_str(), (bin.path() + "/java").c_str());
      }
      ::usleep(500);
    }
  });
  for (int launch = 0; launch < 20; ++launch) {
    SCOPED_TRACE("launch " + std::to_string(launch));
    Process running(launcher());
    ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
    ::unlink((bin.path() + "/signals").c_str());
    checkInterruptEndsBoth(running.pid(), running);
  }
  replacing = false;
  upgrade.join();
}

TEST_F(LauncherAsInitTest, FaultSignalsThatAProcessSendsReachTheServer) {
  Process running(launcher());
  ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    ASSERT_EQ(::kill(running.pid(), signal), 0);
    EXPECT_TRUE(eventually([&] { return recordedOnce(signal); })) << recorded();
    EXPECT_TRUE(isRunning(running.pid())) << "the signal ended the launcher";
  }
  ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
  const auto result = running.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 128 + SIGTERM);
}

TEST_F(LauncherAsInitTest, StopsThatTheStarterBlockedArePassedOnWhenTheyArrive) {
  ProcessOptions options = launcher();
  options.blockedSignals = {SIGTERM, SIGHUP};
  Process running(options);
  ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
  ASSERT_TRUE(catchesInterrupt(running.pid())) << "the launcher never took SIGINT back";
  ASSERT_EQ(::kill(running.pid(), SIGHUP), 0);
  EXPECT_TRUE(eventually([&] { return recordedOnce(SIGHUP); })) << recorded();
  ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
  const auto result = running.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 128 + SIGTERM);
}

// An entrypoint that starts helpers in the background and then execs the launcher: the
// launcher's children from before it ran are never taken for the interpreter, so a TERM reaches
// java, whose status the launcher ends with.
TEST_F(LauncherProgramTest, ChildrenFromBeforeItsStartAreNotTakenForTheInterpreter) {
  bin.writeFile("java",
                "#!/bin/sh\ntrap 'exit 7' TERM\necho started\nwhile :; do sleep 0.05; done\n",
                /*executable=*/true);
  for (const int helpers : {1, 65, 300}) {
    SCOPED_TRACE(std::to_string(helpers) + " children from before");
    ProcessOptions options = launcher();
    options.ownProcessGroup = true;
    std::vector<std::string> argv = {
        "/bin/sh", "-c",
        "i=0; while [ $i -lt " + std::to_string(helpers) +
            " ]; do sleep 30 </dev/null >/dev/null 2>&1 & i=$((i + 1)); done; exec \"$0\""};
    argv.insert(argv.end(), options.argv.begin(), options.argv.end());
    options.argv = argv;
    Process running(options);
    ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
    ASSERT_TRUE(catchesInterrupt(running.pid()));
    ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
    const auto result = running.wait(20s);
    ::kill(-running.processGroup(), SIGKILL);  // the helpers
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 7) << "java got the TERM";
  }
}

// Under a /bin/sh that replaces itself with java, a java killed by a signal is the server: the
// launcher ends with it at once, and the child that it leaves behind is not taken for a server
// that outlived its interpreter. The launcher knows so from java's start, seen in the folder of
// the java found along PATH as the interpreter finds it.
TEST_F(LauncherProgramTest, UnderBashAJavaKilledLeavingAChildEndsTheLauncherAtOnce) {
  if (!mountNamespacesAllowed() || ::access("/usr/bin/bash", X_OK) != 0) {
    GTEST_SKIP() << "no mount namespace, or no bash, to bind over /bin/sh";
  }
  const std::string java =
      "#!/bin/sh\nsleep 600 >/dev/null 2>&1 &\necho started\nsleep 0.3\nkill -KILL $$\n";
  TemporaryDirectory notExecutable;
  notExecutable.writeFile("java", "not a program\n", /*executable=*/false);
  TemporaryDirectory tools;  // sleep alone: no other java along PATH
  ASSERT_EQ(::symlink("/bin/sleep", (tools.path() + "/sleep").c_str()), 0);
  work.writeFile("java", java, /*executable=*/true);
  bin.writeFile("java", java, /*executable=*/true);
  TemporaryDirectory folderNamedJava;
  ASSERT_EQ(::mkdir((folderNamedJava.path() + "/java").c_str(), 0755), 0);
  TemporaryDirectory linked;  // java a symlink to the one in bin: bin's folder is watched
  ASSERT_EQ(::symlink((bin.path() + "/java").c_str(), (linked.path() + "/java").c_str()), 0);
  const struct {
    const char* name;
    std::string path;
  } paths[] = {
      {"java in a folder of PATH", bin.path() + ":/usr/bin:/bin"},
      {"java in the working directory, an empty entry", ":" + tools.path()},
      {"a java that is not executable first", notExecutable.path() + ":" + bin.path() + ":/bin"},
      {"a folder named java first", folderNamedJava.path() + ":" + bin.path() + ":/bin"},
      {"java in the last entry", "/nonexistent:" + tools.path() + ":" + bin.path()},
      {"java a symlink into another folder", linked.path() + ":" + tools.path()},
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.name);
    ProcessOptions options = launcher({"PATH=" + path.path});
    options.ownProcessGroup = true;
    Process running(underShell(options, "/usr/bin/bash"));
    const auto result = running.wait(120s);    // not the ten minutes of the child
    ::kill(-running.processGroup(), SIGKILL);  // the child left behind
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 128 + SIGKILL);
  }
}

// The real JVM's stops under a /bin/sh that runs `java` in the interpreter's own process.
class LauncherStopWithJdkUnderBashTest : public CompiledServerTest<kStoppingServerSource>,
                                         public ::testing::WithParamInterface<StopCase> {};

TEST_P(LauncherStopWithJdkUnderBashTest, StopReachesTheServerAndTheLauncherOutlivesIt) {
  if (GetParam().how == Stop::killInterpreterThenTerm) {
    GTEST_SKIP() << "under bash the interpreter's process is the JVM itself";
  }
  if (GetParam().how == Stop::termAsProcessOne && !processNamespacesAllowed()) {
    GTEST_SKIP() << "this machine does not let the test make a PID namespace (unshare --pid)";
  }
  if (!mountNamespacesAllowed() || ::access("/usr/bin/bash", X_OK) != 0) {
    GTEST_SKIP() << "no mount namespace, or no bash, to bind over /bin/sh";
  }
  checkJdkServerStop(GetParam(), launcherInServerDirectory(), "/usr/bin/bash");
}

INSTANTIATE_TEST_SUITE_P(Stops, LauncherStopWithJdkUnderBashTest, ::testing::ValuesIn(kStopCases),
                         stopCaseName);

}  // namespace
}  // namespace launcher_test
