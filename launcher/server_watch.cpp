#include "server_watch.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "proc_reader.h"
#include "watch_state.h"

namespace pelm_tools::internal {

namespace {

WatchState& state = watchState;

bool noteExisting(pid_t child, void* context) {
  static_cast<std::vector<pid_t>*>(context)->push_back(child);
  return true;
}

bool ignoredIn(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

// The folder that holds the file that `path` names, into `folder`; false for none.
bool folderOf(const char* path, char (&folder)[PATH_MAX]) {
  if (path == nullptr || ::realpath(path, folder) == nullptr) {
    return false;
  }
  char* slash = std::strrchr(folder, '/');
  if (slash == nullptr) {
    return false;
  }
  *(slash == folder ? slash + 1 : slash) = '\0';
  return true;
}

// `folder` watched for the reads of its files, which the kernel notifies with the notices'
// signal (the descriptor in si_fd); -1 where it cannot be.
int watchFolder(const char* folder) {
  const int watched = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (watched < 0) {
    return -1;
  }
  if (::fcntl(watched, F_SETSIG, state.noticeSignal) != 0 ||
      ::fcntl(watched, F_NOTIFY, DN_ACCESS | DN_MULTISHOT) != 0) {
    ::close(watched);  // a kernel without directory notices: see the constructor
    return -1;
  }
  return watched;
}

// Whether `pid` is a child of the launcher, one that has ended and is not yet collected
// included, started at `started` when that is given.
bool isChild(pid_t pid, unsigned long long started) {
  ProcessStat stat;
  return pid > 0 && readStat(pid, stat) && stat.parent == state.self &&
         (started == 0 || stat.started == started);
}

// The oldest child of the launcher that runs, but the interpreter and those it had before.
struct OldestOrphan {
  pid_t pid = 0;
  ProcessStat stat;
};

bool visitOrphan(pid_t child, void* context) {
  auto& oldest = *static_cast<OldestOrphan*>(context);
  ProcessStat stat;
  if (child != state.interpreter && !existedBefore(child) && readStat(child, stat) &&
      stat.state != 'Z' &&
      (oldest.pid == 0 || stat.started < oldest.stat.started ||
       (stat.started == oldest.stat.started && child < oldest.pid))) {
    oldest.pid = child;
    oldest.stat = stat;
  }
  return true;
}

// After the interpreter was killed before the launcher saw its child (a signal to the whole
// group handled before anything made the launcher look): the server is the launcher's oldest
// child that runs, since every other child descends from the server and started after it.
// Only for a server never seen: a child left behind by a server that has ended would be taken
// for it.
void findServerNeverSeen() {
  if (state.server != 0) {
    return;
  }
  OldestOrphan oldest;
  forEachChild(state.self, &visitOrphan, &oldest);
  if (oldest.pid != 0) {
    state.server = oldest.pid;
    state.serverStarted = oldest.stat.started;
  }
}

}  // namespace

ServerWatch::ServerWatch(const char* command, const char* program) {
  state = WatchState{};
  state.command = command;
  state.self = ::getpid();
  state.processOne = state.self == 1;
  state.sessionLeader = ::getsid(0) == state.self;
  // The server becomes the launcher's child, rather than process 1's, if the interpreter ends
  // before it. Without that the server cannot be waited for once its interpreter has gone, and
  // the launcher works as it does without /proc.
  subreaperSet_ = ::prctl(PR_GET_CHILD_SUBREAPER, &wasSubreaper_) == 0 &&
                  ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  if (!subreaperSet_) {
    // Said once: the launcher then cannot find its server, and a signal takes its default
    // action in the launcher alone.
    char message[256];
    std::snprintf(message, sizeof message,
                  "launcher: cannot become the server's subreaper: %s; a signal ends the "
                  "launcher and does not reach the server\n",
                  std::strerror(errno));
    std::fputs(message, stderr);  // one piece: one write to the unbuffered stream
  }
  state.procUsable = subreaperSet_ && procIsOurs();
  if (state.procUsable) {
    // All of them, before any handler runs: the handler only looks them up.
    forEachChild(state.self, &noteExisting, &existing_);
    std::sort(existing_.begin(), existing_.end());
    state.existing = existing_.data();
    state.existingCount = static_cast<int>(existing_.size());
  }

  state.handling.sa_sigaction = &onWatchedSignal;
  state.handling.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
  sigfillset(&state.handling.sa_mask);  // one handler at a time, none inside another
  sigemptyset(&state.forwarded);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP ||
        ::sigaction(signal, nullptr, &previous_[signal]) != 0) {
      continue;  // glibc's own real-time signals refuse, and are left alone
    }
    const bool ignored = ignoredIn(previous_[signal]);
    if (signal == SIGINT) {
      state.interruptIgnored = ignored;
    }
    if (signal == SIGQUIT) {
      // Ignored until the interpreter runs, so that the interpreter starts with it ignored and
      // does not die of the quit key, leaving the server behind; a JVM sets its own handler.
      state.quitIgnored = ignored;
      if (!ignored) {
        sigaddset(&state.forwarded, signal);
      }
      struct sigaction ignore = {};
      ignore.sa_handler = SIG_IGN;
      installed_[signal] = ::sigaction(signal, &ignore, nullptr) == 0;
      continue;
    }
    // A signal that the starter ignored stays ignored, as std::system would leave it for the
    // command. An ignored SIGCHLD would have the kernel reap the interpreter before
    // std::system could collect its status, so that one is handled all the same.
    if (ignored && signal != SIGCHLD) {
      continue;
    }
    // A signal whose handler cannot be set keeps what the starter gave it.
    installed_[signal] = ::sigaction(signal, &state.handling, nullptr) == 0;
    if (installed_[signal] && signal != SIGCHLD) {
      sigaddset(&state.forwarded, signal);
    }
  }
  if (installed_[SIGRTMIN]) {
    state.noticeSignal = SIGRTMIN;
  }
  // SIGCHLD, and the notices' signal, reach the handler whatever the starter blocked; the
  // interpreter starts with the rest of the starter's mask, and the handler clears the
  // launcher's own once it has. Should this fail, the starter's mask stays: a blocked SIGCHLD
  // only leaves the orphans to be collected after std::system returns.
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, SIGCHLD);
  sigaddset(&unblocked, SIGIO);
  sigaddset(&unblocked, state.noticeSignal);
  maskSet_ = ::sigprocmask(SIG_UNBLOCK, &unblocked, &previousMask_) == 0;
  // Starting a program reads its file: a read in the folder of /bin/sh tells that the
  // interpreter has started, and one in java's folder that the server may have. Without the
  // notices (a kernel without F_NOTIFY, an unreadable folder), SIGINT and SIGQUIT stay ignored
  // and SIGCHLD blocked until the first signal handled inside std::system, and the server is
  // found at the first signal passed on.
  char interpreterFolder[PATH_MAX];
  char programFolder[PATH_MAX];
  if (folderOf("/bin/sh", interpreterFolder)) {
    state.startNotice = watchFolder(interpreterFolder);
  }
  if (state.procUsable && folderOf(program, programFolder)) {
    state.serverNotice =
        state.startNotice >= 0 && std::strcmp(programFolder, interpreterFolder) == 0
            ? static_cast<int>(state.startNotice)
            : watchFolder(programFolder);
  }
}

ServerWatch::~ServerWatch() {
  if (state.serverNotice >= 0 && state.serverNotice != state.startNotice) {
    ::close(state.serverNotice);
  }
  if (state.startNotice >= 0) {
    ::close(state.startNotice);
  }
  state.startNotice = -1;
  state.serverNotice = -1;
  // What cannot be put back stays as the watch left it: nothing else can be done about it here.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (installed_[signal]) {
      (void)::sigaction(signal, &previous_[signal], nullptr);
    }
  }
  if (maskSet_) {
    (void)::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  }
  if (subreaperSet_) {
    (void)::prctl(PR_SET_CHILD_SUBREAPER, wasSubreaper_);
  }
  state.existing = nullptr;  // the handler no longer runs: existing_ goes
  state.existingCount = 0;
}

int ServerWatch::serverStatus(int systemResult, int& systemError) {
  // std::system has put back the dispositions it found, SIGQUIT ignored among them: while the
  // launcher waits for a server that outlived its interpreter, it passes both on again. From
  // here on the launcher's thread collects its children itself.
  state.tookBack = 1;
  const int takenAway[] = {SIGINT, SIGQUIT};
  for (const int signal : takenAway) {
    if (sigismember(&state.forwarded, signal) == 1) {
      (void)::sigaction(signal, &state.handling, nullptr);  // else ignored, as the starter had it
    }
  }
  sigset_t children;
  sigemptyset(&children);
  sigaddset(&children, SIGCHLD);
  // Should blocking fail, the handler may collect what ended first: the waits below then end
  // with ECHILD and the status found so far.
  (void)::sigprocmask(SIG_BLOCK, &children, nullptr);
  if (systemResult == -1 && systemError == ECHILD && state.lastReaped != 0) {
    // The handler collected the interpreter as it ended (possible only without /proc).
    systemResult = state.lastReapedStatus;
    systemError = 0;
  }
  if (systemResult == -1) {
    return systemResult;
  }
  systemError = 0;
  if (!state.procUsable) {
    // The server cannot be told from orphans: what is left is waited for, and the status of
    // the last to end is the server's, as a server that outlives its interpreter ends last.
    if (!WIFSIGNALED(systemResult)) {
      return systemResult;
    }
    int status = systemResult;
    for (;;) {
      int childStatus = 0;
      const pid_t ended = ::waitpid(-1, &childStatus, 0);
      if (ended > 0) {
        status = childStatus;
      } else if (errno != EINTR) {
        return status;
      }
    }
  }
  if (WIFSIGNALED(systemResult)) {
    findServerNeverSeen();  // the interpreter was killed: the server may have outlived it
  }
  if (!isChild(state.server, state.serverStarted)) {
    return systemResult;  // the server ended with its interpreter
  }
  // The server outlived its interpreter: the launcher waits for it, reaping orphans meanwhile.
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended == state.server) {
      return status;
    }
    if (ended < 0 && errno != EINTR) {
      return systemResult;
    }
  }
}

}  // namespace pelm_tools::internal
