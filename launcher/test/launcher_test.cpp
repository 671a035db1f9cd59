#include "launcher.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <set>
#include <string>

#include "proc_reader.h"
#include "process.h"
#include "signal_decision.h"

namespace {

using namespace pelm_tools;

// The errno column matters where the wait status alone is ambiguous. Status 127 with errno 0 is
// the interpreter reporting a missing command and stays 127, while 127 with EAGAIN means that no
// interpreter started. For an ordinary status a leftover errno must not count: 3 with EINTR is
// still 3.
TEST(LauncherTest, ExitStatusTellsHowTheCommandEnded) {
  const struct {
    const char* name;
    int systemResult;
    int error;  // errno after std::system
    int expected;
  } cases[] = {
      {"exited 0", W_EXITCODE(0, 0), 0, 0},
      {"exited 3", W_EXITCODE(3, 0), 0, 3},
      {"exited 255", W_EXITCODE(255, 0), 0, 255},
      {"exited 3, errno left set", W_EXITCODE(3, 0), EINTR, 3},
      {"java not found", W_EXITCODE(127, 0), 0, 127},
      {"java not executable", W_EXITCODE(126, 0), 0, 126},
      {"killed by SIGKILL", W_EXITCODE(0, SIGKILL), 0, 128 + SIGKILL},
      {"terminated by SIGTERM", W_EXITCODE(0, SIGTERM), 0, 128 + SIGTERM},
      {"interrupted by SIGINT", W_EXITCODE(0, SIGINT), 0, 128 + SIGINT},
      {"dumped core on SIGQUIT", W_EXITCODE(0, SIGQUIT) | WCOREFLAG, 0, 128 + SIGQUIT},
      {"interpreter not started", W_EXITCODE(127, 0), EAGAIN, launchFailureStatus},
      {"system failed", -1, ENOMEM, launchFailureStatus},
      {"system failed, no reason", -1, 0, launchFailureStatus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exitStatusFor(c.systemResult, c.error), c.expected);
    // Ties the two functions together: a row that expects launchFailureStatus also demands true
    // here, and each other row demands false.
    EXPECT_EQ(commandNotStarted(c.systemResult, c.error), c.expected == launchFailureStatus);
  }
}

// A command name may itself hold blanks and parentheses, so the fields begin after the last
// closing parenthesis. In "42 (x) S 5 6) T 3" a parser that stopped at the first one would report
// state S and parent 5 instead of T and 3.
TEST(LauncherTest, StatLinesAreParsedPastACommandWithBlanksAndParentheses) {
  // The fields after the state: ppid, then 17 more, then starttime (the 22nd of the line).
  const std::string tail = " 7 7 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 123456 4 5 6\n";
  const struct {
    const char* name;
    std::string text;
    bool parsed;
    char state;
    pid_t parent;
  } cases[] = {
      {"a plain command", "42 (sh) S 7" + tail, true, 'S', 7},
      {"blanks and parentheses", "42 (a) b (c)) Z 1" + tail, true, 'Z', 1},
      {"the longest command, 15 bytes", "42 (abcdefghijklmno) R 9" + tail, true, 'R', 9},
      {"a command that looks like the fields", "42 (x) S 5 6) T 3" + tail, true, 'T', 3},
      {"no parentheses", "42 sh S 7" + tail, false, '\0', 0},
      {"cut off after the command", "42 (sh)", false, '\0', 0},
      {"cut off before the start time", "42 (sh) S 7 7 7 0", false, '\0', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    internal::ProcessStat stat;
    ASSERT_EQ(internal::parseStat(c.text.data(), c.text.size(), stat), c.parsed);
    if (c.parsed) {
      EXPECT_EQ(stat.state, c.state);
      EXPECT_EQ(stat.parent, c.parent);
      // This number stands in `tail` behind 17 filler fields, so a parser that miscounts by one
      // reads a neighbouring 0 or 4 instead.
      EXPECT_EQ(stat.started, 123456u);
    }
  }
}

TEST(LauncherTest, ProcNamesThisProcessAndEachOfItsChildren) {
  EXPECT_TRUE(internal::procIsOurs());
  internal::ProcessStat stat;
  ASSERT_TRUE(internal::readStat(::getpid(), stat));
  EXPECT_EQ(stat.parent, ::getppid());
  // More children than one read of the list holds, and a visit that stops early.
  std::set<pid_t> started;
  for (int i = 0; i < 400; ++i) {
    const pid_t child = ::fork();
    // The child waits in pause() so that it is still listed while the parent counts, and it never
    // returns into the test framework's code.
    if (child == 0) {
      ::pause();
      ::_exit(0);
    }
    ASSERT_GT(child, 0);
    started.insert(child);
  }
  std::set<pid_t> visited;
  // The callback has no captures, so that it can be passed as a plain function pointer; the set
  // reaches it through the context argument.
  const int count = internal::forEachChild(
      ::getpid(),
      [](pid_t child, void* context) {
        static_cast<std::set<pid_t>*>(context)->insert(child);
        return true;
      },
      &visited);
  // The callback returns true at the first child and false at the second, so the visit ends there.
  // The expected result of 2 shows that the child which ended the visit is counted too.
  int firstTwo = 0;
  const int stopped = internal::forEachChild(
      ::getpid(), [](pid_t, void* context) { return ++*static_cast<int*>(context) < 2; },
      &firstTwo);
  // Each child is waited for as well as killed, because a zombie would still be a child of this
  // process and the last check expects none.
  for (const pid_t child : started) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  EXPECT_EQ(count, 400);
  // A set hides repeats, so it takes both checks to show that each child was visited exactly once:
  // 400 calls and the same 400 pids.
  EXPECT_EQ(visited, started);
  EXPECT_EQ(stopped, 2);
  EXPECT_EQ(internal::forEachChild(
                ::getpid(), [](pid_t, void*) { return true; }, nullptr),
            0);
}

// Rows differ in few columns to show which fact decides. SIGTERM from another process is the
// launcher's own before the server starts, passed on while it runs and dropped after it has ended.
// A kernel SIGHUP is passed on if the launcher leads the session; otherwise the server already has
// it.
TEST(LauncherTest, EachCaughtSignalIsPassedOnOrLeftAsWhoRaisedItAndWhatIsKnownSay) {
  using internal::ServerState;
  using internal::SignalAction;
  // Two arbitrary but different pids. SI_TKILL from `self` with SIGABRT is the launcher's own
  // abort and counts as a fault, while SI_TKILL from `other` is passed on.
  constexpr pid_t self = 50;
  constexpr pid_t other = 70;
  const struct {
    const char* name;
    int signal;
    int code;
    pid_t sender;
    bool sessionLeader;
    bool procUsable;
    bool processOne;
    ServerState server;
    SignalAction expected;
    // Whether the launcher must stop along with the server. It is true for SIGTSTP and SIGTTOU
    // when the server gets them, and false for a SIGTSTP that is the launcher's own.
    bool launcherStops;
  } cases[] = {
      {"kill", SIGTERM, SI_USER, other, false, true, false, ServerState::running,
       SignalAction::passToServer, false},
      {"sigqueue", SIGTERM, SI_QUEUE, other, false, true, false, ServerState::running,
       SignalAction::passToServer, false},
      {"tgkill", SIGUSR1, SI_TKILL, other, false, true, false, ServerState::running,
       SignalAction::passToServer, false},
      {"the terminal's Ctrl-C", SIGINT, SI_KERNEL, 0, false, true, false, ServerState::running,
       SignalAction::serverHasIt, false},
      {"the terminal's Ctrl-Z", SIGTSTP, SI_KERNEL, 0, false, true, false, ServerState::running,
       SignalAction::serverHasIt, true},
      {"kill -TSTP", SIGTSTP, SI_USER, other, false, true, false, ServerState::running,
       SignalAction::passToServer, true},
      {"kill -TTOU", SIGTTOU, SI_USER, other, false, true, false, ServerState::running,
       SignalAction::passToServer, true},
      {"a hang-up to the group", SIGHUP, SI_KERNEL, 0, false, true, false, ServerState::running,
       SignalAction::serverHasIt, false},
      {"a hang-up to the session's leader", SIGHUP, SI_KERNEL, 0, true, true, false,
       ServerState::running, SignalAction::passToServer, false},
      {"the SIGCONT after it", SIGCONT, SI_KERNEL, 0, true, true, false, ServerState::running,
       SignalAction::passToServer, false},
      {"a new window size, as leader", SIGWINCH, SI_KERNEL, 0, true, true, false,
       ServerState::running, SignalAction::serverHasIt, false},
      {"kill -SEGV", SIGSEGV, SI_USER, other, false, true, false, ServerState::running,
       SignalAction::passToServer, false},
      {"kill -ABRT by sigqueue", SIGABRT, SI_QUEUE, other, false, true, false, ServerState::running,
       SignalAction::passToServer, false},
      {"a real fault", SIGSEGV, SEGV_MAPERR, 0, false, true, false, ServerState::running,
       SignalAction::fault, false},
      {"a fault with no server", SIGBUS, BUS_ADRERR, 0, false, false, true, ServerState::ended,
       SignalAction::fault, false},
      {"the launcher's own abort", SIGABRT, SI_TKILL, self, false, true, false,
       ServerState::running, SignalAction::fault, false},
      {"before the interpreter runs", SIGTERM, SI_USER, other, false, true, false,
       ServerState::notStarted, SignalAction::launchersOwn, false},
      {"a stop before the interpreter runs", SIGTSTP, SI_USER, other, false, true, false,
       ServerState::notStarted, SignalAction::launchersOwn, false},
      {"after the server ended", SIGTERM, SI_USER, other, false, true, false, ServerState::ended,
       SignalAction::dropped, false},
      {"without /proc", SIGTERM, SI_USER, other, false, false, false, ServerState::notStarted,
       SignalAction::launchersOwn, false},
      {"without /proc, a window size", SIGWINCH, SI_USER, other, false, false, false,
       ServerState::notStarted, SignalAction::launchersOwn, false},
      {"without /proc, as process 1", SIGTERM, SI_USER, other, false, false, true,
       ServerState::notStarted, SignalAction::passToNamespace, false},
      {"without /proc, as process 1, a stop", SIGTSTP, SI_USER, other, false, false, true,
       ServerState::notStarted, SignalAction::passToNamespace, true},
      {"without /proc, the terminal's key", SIGINT, SI_KERNEL, 0, false, false, true,
       ServerState::notStarted, SignalAction::serverHasIt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const internal::WhatIsKnown known{self, c.sessionLeader, c.procUsable, c.processOne, c.server};
    const SignalAction action = internal::decide({c.signal, c.code, c.sender}, known);
    // A scoped enum has no implicit conversion to int; the casts make a failure print plain
    // numbers.
    EXPECT_EQ(static_cast<int>(action), static_cast<int>(c.expected));
    EXPECT_EQ(internal::stopsTheLauncherToo(action, c.signal), c.launcherStops);
  }
}

// Runs launchServer() in this process with PATH set to `path` alone, and puts PATH back.
int launchWithPath(const std::string& path) {
  const char* saved = std::getenv("PATH");
  // Copied, because the setenv call below may invalidate the storage that getenv points to.
  const std::string previous = saved != nullptr ? saved : "";
  ::setenv("PATH", path.c_str(), 1);
  const int status = launchServer();
  ::setenv("PATH", previous.c_str(), 1);
  return status;
}

// The disposition of `signal`: SIG_DFL, SIG_IGN or a handler.
void (*dispositionOf(int signal))(int) {
  // A null new action makes sigaction report the current one without changing it.
  struct sigaction current = {};
  EXPECT_EQ(::sigaction(signal, nullptr, &current), 0);
  return current.sa_handler;
}

// Does nothing; its address serves as a disposition distinct from SIG_DFL and SIG_IGN.
void onSignal(int) {}

TEST(LauncherTest, PutsSignalDispositionsTheMaskAndTheSubreaperSettingBack) {
  const testsupport::TemporaryDirectory bin;
  bin.writeFile("java", "#!/bin/sh\nexit 4\n", /*executable=*/true);

  // Sets up a handler, an ignored signal and two defaults, so that a launch which reset everything
  // to one disposition would be noticed.
  ASSERT_NE(std::signal(SIGQUIT, &onSignal), SIG_ERR);
  ASSERT_NE(std::signal(SIGTERM, SIG_DFL), SIG_ERR);
  ASSERT_NE(std::signal(SIGHUP, SIG_IGN), SIG_ERR);
  ASSERT_NE(std::signal(SIGSEGV, SIG_DFL), SIG_ERR);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigset_t before;
  ASSERT_EQ(::sigprocmask(SIG_BLOCK, &blocked, &before), 0);
  EXPECT_EQ(launchWithPath(bin.path() + ":/usr/bin:/bin"), 4);
  sigset_t after;
  // One call does two jobs: it restores the mask from before the test and stores in `after` the
  // mask that the launch left behind.
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, &before, &after), 0);
  EXPECT_EQ(sigismember(&after, SIGUSR1), 1) << "the caller's mask is put back";
  // std::system blocks SIGCHLD while it waits, so this shows that the block did not outlast the
  // launch.
  EXPECT_EQ(sigismember(&after, SIGCHLD), 0);
  EXPECT_EQ(dispositionOf(SIGQUIT), &onSignal);
  EXPECT_EQ(dispositionOf(SIGTERM), SIG_DFL);
  EXPECT_EQ(dispositionOf(SIGHUP), SIG_IGN);
  EXPECT_EQ(dispositionOf(SIGSEGV), SIG_DFL);
  // Starts at a value that is neither on nor off, so the 0 below must have been written by prctl.
  int subreaper = -1;
  ASSERT_EQ(::prctl(PR_GET_CHILD_SUBREAPER, &subreaper), 0);
  EXPECT_EQ(subreaper, 0);
  // Undoes the handler and the ignored signal for whatever runs later in this process; SIGTERM and
  // SIGSEGV are already at their defaults.
  EXPECT_NE(std::signal(SIGQUIT, SIG_DFL), SIG_ERR);
  EXPECT_NE(std::signal(SIGHUP, SIG_DFL), SIG_ERR);
}

TEST(LauncherTest, ErrnoLeftByTheCallerDoesNotTurnAMissingJavaIntoAFailureToStart) {
  testing::internal::CaptureStderr();
  // With this value left in place, the interpreter's 127 would read as a failure to start, as the
  // first test's table shows.
  errno = EAGAIN;
  const int status = launchWithPath("/nonexistent");
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 127);
  // The capture also takes in what the interpreter writes about the missing command, so the text
  // is searched for the launcher's name instead of being required to be empty.
  EXPECT_EQ(errors.find("launcher"), std::string::npos) << errors;
}

}  // namespace
