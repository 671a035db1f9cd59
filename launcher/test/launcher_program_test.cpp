// Runs the built launcher as a user would, with a stand-in `java` first on PATH, and once with
// the real JDK.

#include "launcher_program_test.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace launcher_test {
namespace {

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
  ProcessOptions options = withoutProc(launcher());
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

// Where the launcher cannot become its server's subreaper, it says so once, and still runs the
// server and ends with its status.
TEST_F(LauncherProgramTest, ALauncherThatCannotBeASubreaperSaysSo) {
  if (kSanitized) {
    GTEST_SKIP() << "a sanitized launcher refuses a library preloaded before its runtime";
  }
  ProcessOptions options = launcher({"LD_PRELOAD=" NO_SUBREAPER_SHIM, "STANDIN_EXIT=3"});
  const auto result = run(options, "");
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 3);
  EXPECT_EQ(result.errors,
            "launcher: cannot become the server's subreaper: Operation not permitted; a signal "
            "ends the launcher and does not reach the server\nstand-in error output\n");
}

// Without /proc, a signal whose default action is to be ignored is ignored: the launcher goes on
// waiting and ends with the server's status.
TEST_F(LauncherProgramTest, WithoutProcSignalsIgnoredByDefaultAreIgnored) {
  if (!mountNamespacesAllowed()) {
    GTEST_SKIP() << "this machine does not let the test make a mount namespace (unshare --mount)";
  }
  if (kSanitized) {
    GTEST_SKIP() << "a sanitized launcher cannot exit where /proc is hidden: its leak check "
                    "fails (the default build runs this test)";
  }
  bin.writeFile("java", "#!/bin/sh\necho started\nread -r line\nexit 3\n", /*executable=*/true);
  Process running(withoutProc(launcher()));
  ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
  for (const int signal : {SIGURG, SIGWINCH, SIGCONT}) {
    ASSERT_EQ(::kill(running.pid(), signal), 0);
    EXPECT_TRUE(eventually([&] { return pendingSignalsOf(running.pid()) == 0; }))
        << "signal " << signal << " handled";
  }
  running.write("go\n");
  const auto result = running.wait(10s);
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 3);
}

TEST_F(LauncherAsInitTest, SignalsSentByKillSigqueueAndTgkillReachTheServer) {
  const struct {
    const char* name;
    int (*send)(pid_t, int);
  } senders[] = {
      {"kill", [](pid_t pid, int signal) { return ::kill(pid, signal); }},
      {"sigqueue", [](pid_t pid, int signal) { return ::sigqueue(pid, signal, sigval{7}); }},
      {"tgkill",
       [](pid_t pid, int signal) {
         return static_cast<int>(::syscall(SYS_tgkill, pid, pid, signal));
       }},
  };
  for (const auto& sender : senders) {
    SCOPED_TRACE(sender.name);
    ::unlink((bin.path() + "/signals").c_str());
    Process running(launcher());
    ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
    ASSERT_EQ(sender.send(running.pid(), SIGUSR1), 0);
    EXPECT_TRUE(eventually([&] { return recordedOnce(SIGUSR1); })) << recorded();
    ASSERT_EQ(sender.send(running.pid(), SIGTERM), 0);
    const auto result = running.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 128 + SIGTERM);
    EXPECT_TRUE(recordedOnce(SIGTERM)) << recorded();
  }
}

TEST_F(LauncherAsInitTest, StopsSentOrTypedStopTheLauncherToo) {
  const struct {
    const char* name;
    int signal;  // sent to the launcher; 0: Ctrl-Z typed at the terminal it leads
  } stops[] = {{"kill -TTOU", SIGTTOU}, {"kill -TTIN", SIGTTIN}, {"Ctrl-Z", 0}};
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.name);
    ProcessOptions options = launcher();
    options.terminalInput = options.terminalOutput = stop.signal == 0;
    Process running(options);
    ASSERT_TRUE(running.waitForOutput("started", 10s)) << printable(running.output());
    if (stop.signal == 0) {
      running.write("\x1a");
    } else {
      ASSERT_EQ(::kill(running.pid(), stop.signal), 0);
    }
    EXPECT_TRUE(eventually([&] { return stateOf(running.pid()) == 'T'; }))
        << "launcher " << stateOf(running.pid());
    ASSERT_EQ(::kill(running.pid(), SIGCONT), 0);
    EXPECT_TRUE(eventually([&] { return stateOf(running.pid()) != 'T'; }));
    ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
    const auto result = running.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 128 + SIGTERM);
  }
}

TEST_F(LauncherAsInitTest, SignalsThatTheStarterIgnoredStayIgnored) {
  for (const int signal : {SIGINT, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    ::unlink((bin.path() + "/signals").c_str());
    ProcessOptions options = launcher();
    options.ignoredSignals = {signal};
    Process running(options);
    ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
    ASSERT_EQ(::kill(running.pid(), signal), 0);
    ASSERT_EQ(::kill(running.pid(), SIGUSR1), 0);  // passed on after it, so a mark in the record
    EXPECT_TRUE(eventually([&] { return recordedOnce(SIGUSR1); })) << recorded();
    EXPECT_EQ(recorded(), std::to_string(SIGUSR1) + "\n") << "the ignored signal was passed on";
    EXPECT_TRUE(isRunning(running.pid()));
    ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
    const auto result = running.wait(10s);
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), 128 + SIGTERM);
  }
}

TEST_F(LauncherAsInitTest, JavaIsFoundAlongPathAsTheInterpreterFindsIt) {
  // An empty entry is the working directory; a `java` that is not executable is passed over.
  TemporaryDirectory notExecutable;
  notExecutable.writeFile("java", "not a program\n", /*executable=*/false);
  ASSERT_EQ(::symlink(RECORDING_JAVA_PROGRAM, (work.path() + "/java").c_str()), 0);
  ::unlink((bin.path() + "/java").c_str());
  const struct {
    const char* name;
    std::string path;
  } paths[] = {
      {"an empty entry", ":/usr/bin:/bin"},
      {"a java that is not executable first", notExecutable.path() + ":" + work.path()},
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.name);
    ::unlink((bin.path() + "/signals").c_str());
    ProcessOptions options = launcher();
    options.environment.push_back("PATH=" + path.path);
    Process running(options);
    ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
    checkInterruptEndsBoth(running.pid(), running);
  }
}

TEST_F(LauncherProgramTest, OrphansNeitherDelayTheLauncherNorAreWaitedForInTheHandler) {
  // One orphan that ends soon and one that sleeps for a minute; the server exits after a
  // second, and the launcher with it.
  bin.writeFile("java",
                "#!/bin/sh\n(sleep 0.2 >/dev/null 2>&1 &)\n(sleep 60 >/dev/null 2>&1 &)\n"
                "sleep 1\nexit 3\n",
                /*executable=*/true);
  ProcessOptions options = launcher();
  options.ownProcessGroup = true;
  Process running(options);
  const auto result = running.wait(20s);
  ::kill(-running.processGroup(), SIGKILL);  // the orphan that sleeps on
  ASSERT_TRUE(result.exited()) << result.describe();
  EXPECT_EQ(result.exitCode(), 3);
}

// Without a usable /proc, the launcher cannot tell its server: a signal takes its default
// action in the launcher, and the status is the interpreter's, or, where the interpreter was
// killed, that of the last child to end.
TEST_F(LauncherProgramTest, WithoutProcSignalsTakeTheirDefaultActionAndTheLastChildGivesTheStatus) {
  if (!mountNamespacesAllowed()) {
    GTEST_SKIP() << "this machine does not let the test make a mount namespace (unshare --mount)";
  }
  if (kSanitized) {
    GTEST_SKIP() << "a sanitized launcher cannot exit where /proc is hidden: its leak check "
                    "fails (the default build runs this test)";
  }
  const struct {
    const char* name;
    const char* java;
    int signal;      // sent to the launcher once java has said "started"; 0: none
    int thenSignal;  // sent once the first has taken effect; 0: none
    int status;      // the launcher's exit status
  } cases[] = {
      {"a window size is ignored, as it is by default", "echo started\nsleep 1\nexit 5\n", SIGWINCH,
       0, 5},
      {"a stop stops the launcher, and it goes on when continued",
       "echo started\nsleep 1\nexit 6\n", SIGTSTP, SIGCONT, 6},
      {"the interpreter exits: its status, without waiting for an orphan",
       "(sleep 60; exit 4) >/dev/null 2>&1 &\nexit 3\n", 0, 0, 3},
      {"the interpreter killed: the last child to end gives the status",
       "(sleep 0.5; exit 3) >/dev/null 2>&1 &\n(sleep 1; exit 4) >/dev/null 2>&1 &\n"
       "kill -KILL $PPID\nsleep 0.2\nexit 0\n",
       0, 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bin.writeFile("java", std::string("#!/bin/sh\n") + c.java, /*executable=*/true);
    ProcessOptions options = withoutProc(launcher());
    options.ownProcessGroup = true;
    Process running(options);
    if (c.signal != 0) {
      ASSERT_TRUE(running.waitForOutput("started\n", 10s)) << printable(running.output());
      ASSERT_EQ(::kill(running.pid(), c.signal), 0);
    }
    if (c.thenSignal != 0) {
      EXPECT_TRUE(eventually([&] { return stateOf(running.pid()) == 'T'; }))
          << "launcher " << stateOf(running.pid());
      ASSERT_EQ(::kill(running.pid(), c.thenSignal), 0);
    }
    const auto result = running.wait(20s);
    ::kill(-running.processGroup(), SIGKILL);  // what the case leaves behind
    ASSERT_TRUE(result.exited()) << result.describe();
    EXPECT_EQ(result.exitCode(), c.status);
  }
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
  checkJdkServerStop(GetParam(), launcherInServerDirectory());
}

INSTANTIATE_TEST_SUITE_P(Stops, LauncherStopWithJdkTest, ::testing::ValuesIn(kStopCases),
                         stopCaseName);

}  // namespace
}  // namespace launcher_test
