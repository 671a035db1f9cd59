#ifndef LAUNCHER_WATCH_STATE_H_
#define LAUNCHER_WATCH_STATE_H_

// What the launcher's signal handler knows, and the handler itself. Internal to the launcher;
// ServerWatch (server_watch.h) sets it up around std::system.

#include <signal.h>
#include <sys/types.h>

#include <csignal>

namespace pelm_tools::internal {

// The launcher's one thread fills in the settings before it installs the handler, and reads
// what the handler writes only while the handler cannot run (SIGCHLD blocked, after
// std::system has returned). The handler blocks every other signal while it runs.
struct WatchState {
  // Settings.
  const char* command = nullptr;  // what std::system runs
  pid_t self = 0;
  bool procUsable = false;        // /proc is mounted, its pids are ours, and children reach us
  bool processOne = false;        // process 1 of a PID namespace
  bool sessionLeader = false;     // a hang-up of the terminal reaches the launcher alone
  bool interruptIgnored = false;  // by the launcher's starter, and so left ignored
  bool quitIgnored = false;
  // Children that the launcher had before std::system, however many, which are never the
  // interpreter, where /proc lists them: in ascending order, in memory that ServerWatch owns.
  const pid_t* existing = nullptr;
  int existingCount = 0;
  sigset_t forwarded = {};         // the signals that the handler takes
  struct sigaction handling = {};  // the handler, for the signals that std::system takes away

  // Found by the handler.
  volatile sig_atomic_t interpreter = 0;  // std::system's child, once found
  volatile unsigned long long interpreterStarted = 0;
  volatile sig_atomic_t server = 0;               // the process that runs `java`, once seen
  volatile unsigned long long serverStarted = 0;  // its start time, against pid reuse
  // SIGINT, SIGQUIT and the signal mask taken back from std::system, which took them away.
  volatile sig_atomic_t tookBack = 0;
  volatile sig_atomic_t childEnded = 0;  // a SIGCHLD was handled: the interpreter has run
  // The folders watched for the reads that starting a program makes of its file (F_NOTIFY, with
  // SIGIO): the interpreter's, until it has started, and java's, until the server is noted. The
  // same descriptor where they are one folder; -1 for none.
  volatile sig_atomic_t startNotice = -1;
  volatile sig_atomic_t serverNotice = -1;
  // The signal that notices come with: the first real-time one, which the kernel queues, so
  // that the interpreter's and java's notices stay two; SIGIO where that one is not handled.
  int noticeSignal = SIGIO;
  volatile sig_atomic_t lastReaped = 0;  // the last child that the handler collected
  volatile sig_atomic_t lastReapedStatus = 0;
};

extern WatchState watchState;

// Whether `pid` was a child of the launcher before std::system (a binary search of
// watchState.existing, which the handler may make).
bool existedBefore(pid_t pid);

// The handler of every signal that the launcher passes on, of SIGCHLD and of the notice that
// the interpreter has started. Calls async-signal-safe functions only.
void onWatchedSignal(int signal, siginfo_t* info, void* context);

}  // namespace pelm_tools::internal

#endif  // LAUNCHER_WATCH_STATE_H_
