#ifndef TESTSUPPORT_PROCESS_H_
#define TESTSUPPORT_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Runs a built program for real, the way a user or a script would: its own process, real pipes
// (or a pseudo-terminal), its exit status. Every wait is bounded, so a program that hangs fails
// its test instead of stalling the suite.
namespace testsupport {

using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

struct ProcessOptions {
  explicit ProcessOptions(std::vector<std::string> arguments) : argv(std::move(arguments)) {}

  std::vector<std::string> argv;          // argv[0] is the program's path
  std::string workingDirectory;           // empty: the test's own
  std::vector<std::string> environment;   // "NAME=value", each replacing the inherited (or an
                                          // earlier) setting of that name
  std::string inputPath;                  // non-empty: standard input is this file, not a pipe
  std::string outputPath;                 // non-empty: standard output is this file, not a pipe
  bool terminalInput = false;             // standard input on a pseudo-terminal, not a pipe
  bool terminalOutput = false;            // standard output on it (one terminal for both)
  std::string errorPath;                  // non-empty: standard error is this file, not collected
  bool errorsClosed = false;              // the program starts with standard error closed
  std::vector<int> ignoredSignals;        // signals that the program starts with ignored
  std::vector<int> blockedSignals;        // signals that the program starts with blocked
  bool ownProcessGroup = false;           // the program leads a process group of its own, as a
                                          // shell's job would (a terminal's program always does)
  std::vector<std::string> hiddenOutput;  // byte sequences left out of the standard output
                                          // collected (a terminal's mode switches that a test
                                          // does not look at)
  std::size_t outputLimit = 4 << 20;      // bytes of standard output, and of standard error, that
                                          // are collected before the program is killed as a
                                          // runaway writer
};

struct ProcessResult {
  std::string output;  // standard output (the terminal's output when it is on the terminal)
  std::string errors;  // standard error
  int waitStatus = 0;
  bool timedOut = false;    // the program was killed because it did not end in time
  bool overflowed = false;  // the program was killed because it wrote more than outputLimit

  bool exited() const;
  int exitCode() const;  // -1 unless exited()
  bool signalled() const;
  int signal() const;            // 0 unless signalled()
  std::string describe() const;  // for failure messages: how it ended, and its standard error
};

class Process {
 public:
  explicit Process(const ProcessOptions& options);
  ~Process();  // kills and reaps a program that is still running

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The program's process group: its own with ownProcessGroup or a terminal, else the test's.
  pid_t processGroup() const { return group_; }

  // Writes all of `input` to the program's standard input, reading its output meanwhile.
  void write(std::string_view input);
  void closeInput();
  // Stops reading standard output, so that the program's further writes to it fail.
  void closeOutput();
  // Hangs the terminal up: the test's side of it closes, so that the program's reads of it
  // fail (EIO) and it gets SIGHUP. What the program writes to the terminal is no longer read.
  void hangUp();
  // Gives the terminal a new window size; the kernel tells the program's group with SIGWINCH.
  void resizeTerminal(unsigned short columns, unsigned short rows);

  // Reads output until it contains `needle` at or after `from`, or `timeout` passes.
  bool waitForOutput(std::string_view needle, std::chrono::milliseconds timeout,
                     std::size_t from = 0);
  const std::string& output() const { return result_.output; }
  // Reads output until the terminal takes input a line at a time (its own line discipline, as
  // for a program's plain read, rather than a line editor's key by key), or `timeout` passes.
  // Keys typed from then on reach such a read as lines, Ctrl-D as its end of input.
  bool waitForLineMode(std::chrono::milliseconds timeout);

  // Closes standard input, collects the rest of the output and reaps the program; kills it if it
  // has not ended within `timeout`.
  ProcessResult wait(std::chrono::milliseconds timeout = 30s);

 private:
  // Reads whatever output is ready, waiting at most until `deadline`; with `writable`, also
  // returns once standard input can take more. False once the deadline has passed.
  bool pump(std::chrono::steady_clock::time_point deadline, bool writable);

  // Kills the program, and its whole process group when it has one of its own.
  void kill();
  // Leaves hiddenOutput out of the output collected, from `from` on.
  void hide(std::size_t from);

  pid_t pid_ = -1;
  pid_t group_ = -1;
  std::size_t outputLimit_ = 0;
  std::vector<std::string> hiddenOutput_;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  bool terminalInput_ = false;
  bool terminalOutput_ = false;
  bool reaped_ = false;
  ProcessResult result_;
};

// Runs a program to its end with `input` on standard input.
ProcessResult run(const ProcessOptions& options, std::string_view input = {},
                  std::chrono::milliseconds timeout = 30s);

// Polls `condition` every 10 ms for at most `timeout`; whether it came true.
template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Whether a program can run under strace here, whose tracing and fault injection some tests use.
inline bool straceCanTrace() {
  static const bool can =
      run(ProcessOptions({"/bin/sh", "-c", "strace -o /dev/null true"})).exitCode() == 0;
  return can;
}

// The whole contents of the file at `path`; empty when it cannot be read.
std::string contentsOf(const std::string& path);

// A process that holds the lock (flock) on the file at `path` and has stopped, as one stopped
// during its save does; gone with this object. held() is false where it could not lock.
class StoppedLockHolder {
 public:
  explicit StoppedLockHolder(const std::string& path);
  ~StoppedLockHolder() { release(); }
  StoppedLockHolder(const StoppedLockHolder&) = delete;
  StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;

  bool held() const { return held_; }
  // Kills the process, which lets the lock go.
  void release();

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// A fresh directory under the system's temporary directory, removed with its contents.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();

  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }

  // Writes `contents` to the file `name` inside the directory and returns its path.
  std::string writeFile(const std::string& name, std::string_view contents,
                        bool executable = false) const;

 private:
  std::string path_;
};

}  // namespace testsupport

#endif  // TESTSUPPORT_PROCESS_H_
