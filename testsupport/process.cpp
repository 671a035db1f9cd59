#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "printable.h"

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// For the test's side only. The child between fork and exec reports through childFailed, because
// an exception there would unwind into a second copy of the test.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Resetting to -1 makes a second call harmless and tells pump to leave the stream out.
void closeFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// The test's environment with each of `overrides` ("NAME=value") put in place of the inherited
// entry, or an earlier override, of the same name: every name appears once.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> merged;
  // An entry without "=" counts as a name in full, since find then gives npos and substr keeps
  // everything.
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  auto set = [&](std::string_view entry) {
    for (std::string& existing : merged) {
      if (nameOf(existing) == nameOf(entry)) {
        existing = entry;
        return;
      }
    }
    merged.emplace_back(entry);
  };
  // Inherited entries go in first so that the overrides win: "A=1" followed by the override "A=2"
  // leaves only "A=2", at the old position.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    set(*entry);
  }
  for (const std::string& o : overrides) {
    set(o);
  }
  return merged;
}

// Builds the null-terminated array that execve expects. The pointers lead into `strings`, which
// must outlive them and stay unchanged.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// In the child between fork and exec: only async-signal-safe calls from here on, so the reason
// is given as its errno number ("PATH: errno 2"), which strerror would have to look up.
[[noreturn]] void childFailed(const char* what) {
  // Saved first, because the writes below may change errno.
  const int error = errno;
  char number[16];
  std::size_t at = sizeof number;
  // Digits are filled in from the end: 13 puts '3' at index 15, then '1' at 14, and the text
  // starts at `at`. The first half of the condition gives 0 its one digit.
  for (auto rest = static_cast<unsigned>(error); at == sizeof number || rest != 0; rest /= 10) {
    number[--at] = static_cast<char>('0' + rest % 10);
  }
  (void)!::write(STDERR_FILENO, what, std::strlen(what));
  (void)!::write(STDERR_FILENO, ": errno ", 8);
  (void)!::write(STDERR_FILENO, number + at, sizeof number - at);
  (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(127);
}

void redirect(const std::string& path, int flags, int target) {
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0 || ::dup2(fd, target) < 0) {
    childFailed(path.c_str());
  }
  ::close(fd);
}

// The program starts with the signal state that a shell would give it, whatever the test
// process ignores or blocks, except for the signals that the test asks to be ignored or
// blocked.
// Whether that succeeded; the signals that glibc keeps for itself refuse a disposition, and
// are left as they are.
bool resetSignals(const std::vector<int>& ignored, const std::vector<int>& blocked) {
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) {
      (void)std::signal(s, SIG_DFL);
    }
  }
  bool reset = true;
  for (const int s : ignored) {
    reset = reset && std::signal(s, SIG_IGN) != SIG_ERR;
  }
  sigset_t mask;
  sigemptyset(&mask);
  for (const int s : blocked) {
    sigaddset(&mask, s);
  }
  return reset && sigprocmask(SIG_SETMASK, &mask, nullptr) == 0;
}

}  // namespace

// After a timeout or an overflow the wait status would mostly tell of the test's own SIGKILL, so
// neither exited() nor signalled() holds then.
bool ProcessResult::exited() const { return !timedOut && !overflowed && WIFEXITED(waitStatus); }
// -1 lies outside the 0 to 255 that a program can exit with, so it cannot be mistaken for a real
// status.
int ProcessResult::exitCode() const { return exited() ? WEXITSTATUS(waitStatus) : -1; }
bool ProcessResult::signalled() const {
  return !timedOut && !overflowed && WIFSIGNALED(waitStatus);
}
int ProcessResult::signal() const { return signalled() ? WTERMSIG(waitStatus) : 0; }

std::string ProcessResult::describe() const {
  std::string how;
  if (timedOut) {
    how = "timed out";
  } else if (exited()) {
    how = "exited with status " + std::to_string(exitCode());
  } else if (overflowed) {
    how = "was killed for writing more than the test collects";
  } else if (signalled()) {
    how = "was killed by signal " + std::to_string(signal());
  } else {
    how = "ended with wait status " + std::to_string(waitStatus);
  }
  return how + "; standard error: '" + printable(errors) + "'";
}

Process::Process(const ProcessOptions& options)
    : outputLimit_(options.outputLimit),
      hiddenOutput_(options.hiddenOutput),
      terminalInput_(options.terminalInput),
      terminalOutput_(options.terminalOutput) {
  if (options.argv.empty()) {
    throw std::invalid_argument("Process needs a program to run");
  }
  // A program that stops reading must not kill the test that writes to it.
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
    fail("signal(SIGPIPE)");
  }

  std::vector<std::string> arguments = options.argv;
  std::vector<std::string> environment = mergedEnvironment(options.environment);
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<char*> envp = pointersTo(environment);

  const bool anyTerminal = terminalInput_ || terminalOutput_;
  const bool collectErrors = options.errorPath.empty() && !options.errorsClosed;
  int inputPipe[2] = {-1, -1};
  int outputPipe[2] = {-1, -1};
  int errorPipe[2] = {-1, -1};
  int controller = -1;
  int terminalSide = -1;
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) fail("pipe");
  if (anyTerminal) {
    if (::openpty(&controller, &terminalSide, nullptr, nullptr, nullptr) != 0) fail("openpty");
    ::fcntl(controller, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminalSide, F_SETFD, FD_CLOEXEC);
  }
  if (terminalInput_) {
    input_ = ::fcntl(controller, F_DUPFD_CLOEXEC, 0);
  } else if (options.inputPath.empty()) {
    if (::pipe2(inputPipe, O_CLOEXEC) != 0) fail("pipe");
    input_ = inputPipe[1];
  }
  if (terminalOutput_) {
    output_ = controller;
    controller = -1;
  } else if (options.outputPath.empty()) {
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) fail("pipe");
    output_ = outputPipe[0];
  }
  errors_ = errorPipe[0];

  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    const bool signalsReset = resetSignals(options.ignoredSignals, options.blockedSignals);
    if (options.ownProcessGroup && !anyTerminal) {
      ::setpgid(0, 0);  // at a terminal, setsid below makes the group
    }
    ::dup2(errorPipe[1], STDERR_FILENO);  // first, so that a failure below reaches the test
    if (!signalsReset) {
      childFailed("signals");
    }
    if (anyTerminal && (::setsid() < 0 || ::ioctl(terminalSide, TIOCSCTTY, 0) < 0)) {
      childFailed("terminal");
    }
    if (terminalInput_) {
      ::dup2(terminalSide, STDIN_FILENO);
    } else if (options.inputPath.empty()) {
      ::dup2(inputPipe[0], STDIN_FILENO);
    } else {
      redirect(options.inputPath, O_RDONLY, STDIN_FILENO);
    }
    if (terminalOutput_) {
      ::dup2(terminalSide, STDOUT_FILENO);
    } else if (options.outputPath.empty()) {
      ::dup2(outputPipe[1], STDOUT_FILENO);
    } else {
      redirect(options.outputPath, O_WRONLY, STDOUT_FILENO);
    }
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
      childFailed(options.workingDirectory.c_str());
    }
    // Last, since a failure before this point is reported on the error pipe.
    if (!options.errorPath.empty()) {
      redirect(options.errorPath, O_WRONLY, STDERR_FILENO);
    } else if (options.errorsClosed) {
      ::close(STDERR_FILENO);
    }
    // Only standard input, output and error reach the program, whatever the test inherited.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(argv[0], argv.data(), envp.data());
    childFailed(argv[0]);
  }

  if (options.ownProcessGroup && !anyTerminal) {
    ::setpgid(pid_, pid_);  // also here, so that the group exists before the test signals it
  }
  group_ = options.ownProcessGroup || anyTerminal ? pid_ : ::getpgrp();
  closeFd(controller);  // kept only through input_ when the terminal is standard input alone
  closeFd(terminalSide);
  closeFd(inputPipe[0]);
  closeFd(outputPipe[1]);
  closeFd(errorPipe[1]);
  if (!collectErrors) {
    closeFd(errors_);
  }
  if (input_ >= 0) {
    ::fcntl(input_, F_SETFL, ::fcntl(input_, F_GETFL) | O_NONBLOCK);
  }
}

// The kill comes before the blocking waitpid, which could otherwise last as long as the program
// runs.
Process::~Process() {
  if (!reaped_) {
    kill();
    ::waitpid(pid_, nullptr, 0);
  }
  closeFd(input_);
  closeFd(output_);
  closeFd(errors_);
}

// The terminal hangs up once its last controller descriptor is closed, so when it serves both
// directions both must go.
void Process::hangUp() {
  if (terminalInput_) {
    closeFd(input_);
  }
  if (terminalOutput_) {
    closeFd(output_);
  }
}

void Process::resizeTerminal(unsigned short columns, unsigned short rows) {
  winsize size = {};
  size.ws_col = columns;
  size.ws_row = rows;
  const int terminal = terminalOutput_ ? output_ : input_;
  if (terminal < 0 || ::ioctl(terminal, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
}

void Process::kill() {
  // When these differ, group_ is the test's own group, and signalling it would kill the test too.
  if (group_ == pid_) {
    ::kill(-group_, SIGKILL);
  } else {
    ::kill(pid_, SIGKILL);
  }
}

bool Process::pump(Clock::time_point deadline, bool writable) {
  pollfd fds[3];
  nfds_t count = 0;
  std::string* sinks[3] = {};
  int* owners[3] = {};
  if (output_ >= 0) {
    fds[count] = {output_, POLLIN, 0};
    sinks[count] = &result_.output;
    owners[count++] = &output_;
  }
  if (errors_ >= 0) {
    fds[count] = {errors_, POLLIN, 0};
    sinks[count] = &result_.errors;
    owners[count++] = &errors_;
  }
  if (writable && input_ >= 0) {
    fds[count] = {input_, POLLOUT, 0};
    owners[count++] = &input_;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) {
    return false;
  }
  const int ready = ::poll(fds, count, static_cast<int>(left.count()));
  if (ready < 0 && errno != EINTR) fail("poll");
  for (nfds_t i = 0; i < count && ready > 0; ++i) {
    if (sinks[i] == nullptr || fds[i].revents == 0) {
      continue;
    }
    char buffer[65536];
    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t before = sinks[i]->size();
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
      if (sinks[i] == &result_.output) {
        hide(before);
      }
      if (sinks[i]->size() > outputLimit_ && !result_.overflowed) {
        // A runaway writer: stop it now rather than collect its output until the test's time
        // runs out.
        result_.overflowed = true;
        kill();
      }
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // End of file; a pseudo-terminal reports EIO once the program's side is closed.
      closeFd(*owners[i]);
      if (terminalOutput_ && terminalInput_ && owners[i] == &output_) {
        closeFd(input_);
      }
    }
  }
  return true;
}

void Process::hide(std::size_t from) {
  std::string& output = result_.output;
  for (const std::string& hidden : hiddenOutput_) {
    // From where a sequence cut between two reads may have begun.
    std::size_t at = from >= hidden.size() ? from - hidden.size() + 1 : 0;
    while ((at = output.find(hidden, at)) != std::string::npos) {
      output.erase(at, hidden.size());
    }
  }
}

void Process::write(std::string_view input) {
  // One deadline for the whole input, however many writes it takes.
  const Clock::time_point deadline = Clock::now() + 30s;
  // If standard input is a file or already closed, input_ is -1 and the text is dropped without an
  // error.
  while (!input.empty() && input_ >= 0) {
    const ssize_t n = ::write(input_, input.data(), input.size());
    if (n > 0) {
      input.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno == EPIPE) {
      return;  // the program has stopped reading; the rest is not wanted
    } else if (errno != EAGAIN && errno != EINTR) {
      // When the pipe is full, pump below also drains the output. Without that, a program blocked
      // on writing its output would never get to read, and both sides would wait for each other.
      fail("write to program");
    } else if (!pump(deadline, true)) {
      throw std::runtime_error("program did not read its input in time");
    }
  }
}

void Process::closeInput() {
  // A terminal stays open until the program ends: hanging it up would signal the program.
  if (!terminalInput_) {
    closeFd(input_);
  }
}

// Closing the read end of a pipe makes the program's next write fail with EPIPE or raise SIGPIPE.
void Process::closeOutput() {
  if (!terminalOutput_) {
    closeFd(output_);
  }
}

bool Process::waitForOutput(std::string_view needle, std::chrono::milliseconds timeout,
                            std::size_t from) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // Searches everything collected from `from` on, so older output counts, and text split between
  // reads, "rea" then "dy", is still found. To wait for new text, pass the size of the output so
  // far.
  while (result_.output.find(needle, from) == std::string::npos) {
    if (output_ < 0 || result_.overflowed || !pump(deadline, false)) {
      return false;
    }
  }
  return true;
}

bool Process::waitForLineMode(std::chrono::milliseconds timeout) {
  if (!terminalInput_) {
    throw std::logic_error("waitForLineMode without a terminal");
  }
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    struct termios settings = {};
    if (input_ < 0 || ::tcgetattr(input_, &settings) != 0) {
      return false;
    }
    // ICANON is the line mode itself: a program that edits its own lines clears it while reading
    // keys. The check precedes the deadline, so even a timeout of 0 looks once.
    if ((settings.c_lflag & ICANON) != 0) {
      return true;
    }
    if (Clock::now() >= deadline) {
      return false;
    }
    // Nothing tells the test side of a terminal that its settings changed: look again soon.
    pump(std::min(deadline, Clock::now() + 5ms), false);
  }
}

ProcessResult Process::wait(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  closeInput();
  // Output is drained before the child is reaped, because a program with a full pipe could not
  // finish. End of both streams does not prove that it has exited, hence the loop below.
  while ((output_ >= 0 || errors_ >= 0) && !result_.overflowed && pump(deadline, false)) {
  }
  while (!reaped_) {
    // Tried before the deadline is checked, so a program that has already ended is not reported as
    // timed out.
    const pid_t done = ::waitpid(pid_, &result_.waitStatus, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
    } else if (done < 0 && errno != EINTR) {
      fail("waitpid");
    } else if (Clock::now() >= deadline) {
      kill();
      ::waitpid(pid_, &result_.waitStatus, 0);
      reaped_ = true;
      result_.timedOut = true;
    } else {
      std::this_thread::sleep_for(2ms);
    }
  }
  // Output still buffered after the program has gone.
  while ((output_ >= 0 || errors_ >= 0) && !result_.overflowed &&
         pump(Clock::now() + 100ms, false)) {
  }
  return result_;
}

ProcessResult run(const ProcessOptions& options, std::string_view input,
                  std::chrono::milliseconds timeout) {
  // If write or wait throws, the destructor still kills and reaps the program.
  Process process(options);
  process.write(input);
  return process.wait(timeout);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string contentsOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

StoppedLockHolder::StoppedLockHolder(const std::string& path) {
  int locked[2];
  if (::pipe2(locked, O_CLOEXEC) != 0) fail("pipe");
  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    const int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (file < 0 || ::flock(file, LOCK_EX) != 0 || ::write(locked[1], "l", 1) != 1) {
      std::_Exit(1);
    }
    ::raise(SIGSTOP);
    std::_Exit(0);
  }
  ::close(locked[1]);
  char mark = 0;
  held_ = ::read(locked[0], &mark, 1) == 1;
  ::close(locked[0]);
}

void StoppedLockHolder::release() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

TemporaryDirectory::TemporaryDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pelm-test-XXXXXX";
  // mkdtemp replaces the six X's in place, so `pattern` then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TemporaryDirectory::writeFile(const std::string& name, std::string_view contents,
                                          bool executable) const {
  std::string path = path_ + "/" + name;
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, executable ? 0755 : 0644);
  if (fd < 0) fail(path);
  // One write may take only part of the contents, so the loop continues with the rest and retries
  // after an interruption.
  while (!contents.empty()) {
    const ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0 && errno != EINTR) {
      ::close(fd);
      fail(path);
    }
    if (n > 0) contents.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The descriptor is closed by now, which matters for a script or program: Linux refuses to
  // execute a file that is open for writing.
  return path;
}

}  // namespace testsupport
