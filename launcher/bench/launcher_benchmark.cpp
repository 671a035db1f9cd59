// The launcher against the JVM run directly (`java server`), with a real JDK: the time from
// SIGTERM to the start of the server's shutdown hook, and the time from start to exit of a
// server that ends at once. The stop is also timed against forward_baseline, the least that a
// process between the sender and the JVM does to pass it on: that row shows what the launcher's
// own work costs, apart from the wake-up of one more sleeping process, which on a virtual
// machine with idle processors can take milliseconds. Each iteration runs both, one after the
// other, each first in turn, and the ratio of their medians is reported. Skipped without java
// and javac on PATH.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "paired_timing.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A server whose shutdown hook creates $HOOK_FILE at once, and which says "serving" and sleeps;
// with END_AT_ONCE set it ends at once instead.
constexpr const char* kServerSource = R"(import java.io.File;

public class server {
  public static void main(String[] arguments) throws Exception {
    if (System.getenv("END_AT_ONCE") != null) {
      return;
    }
    String file = System.getenv("HOOK_FILE");
    Runtime.getRuntime().addShutdownHook(new Thread(() -> {
      try {
        new File(file).createNewFile();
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

// The folder with the compiled server, made once; empty without a JDK.
const std::string& serverFolder() {
  static const std::string folder = [] {
    if (std::system("command -v java >/dev/null && command -v javac >/dev/null") != 0) {
      return std::string();
    }
    char name[] = "/tmp/launcher-benchmark-XXXXXX";
    if (::mkdtemp(name) == nullptr) {
      return std::string();
    }
    std::ofstream(std::string(name) + "/server.java") << kServerSource;
    const std::string compile = std::string("cd ") + name + " && javac server.java";
    return std::system(compile.c_str()) == 0 ? std::string(name) : std::string();
  }();
  // Removed when the benchmark ends.
  static const struct Removal {
    ~Removal() {
      if (!folder.empty()) {
        std::system(("rm -rf '" + folder + "'").c_str());
      }
    }
  } removal;
  return folder;
}

// Starts `argv` in the server's folder with `settings` added to the environment, its standard
// output on a pipe whose read end is returned in `output`.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
            int& output) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) {
    return -1;
  }
  std::vector<std::string> environment(settings);
  for (char** setting = environ; *setting != nullptr; ++setting) {
    environment.emplace_back(*setting);
  }
  std::vector<char*> envp;
  for (std::string& setting : environment) {
    envp.push_back(setting.data());
  }
  envp.push_back(nullptr);
  std::vector<std::string> arguments(argv);
  std::vector<char*> args;
  for (std::string& argument : arguments) {
    args.push_back(argument.data());
  }
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addchdir_np(&actions, serverFolder().c_str());
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  output = pipeEnds[0];
  return pid;
}

// Reads `output` until it holds "serving".
void waitForServing(int output) {
  std::string seen;
  char buffer[256];
  while (seen.find("serving") == std::string::npos) {
    const ssize_t n = ::read(output, buffer, sizeof buffer);
    if (n <= 0) {
      return;
    }
    seen.append(buffer, static_cast<std::size_t>(n));
  }
}

// Seconds from SIGTERM to the hook's file appearing, for the program `argv`.
double stopLatency(const std::vector<std::string>& argv) {
  const std::string hook = serverFolder() + "/hook";
  ::unlink(hook.c_str());
  int output = -1;
  const pid_t pid = start(argv, {"HOOK_FILE=" + hook}, output);
  waitForServing(output);
  const auto sent = Clock::now();
  ::kill(pid, SIGTERM);
  struct stat status = {};
  while (::stat(hook.c_str(), &status) != 0) {
    // a busy wait: the time to the hook is what is measured
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
  ::waitpid(pid, nullptr, 0);
  ::close(output);
  return seconds;
}

// Seconds from start to exit of a server that ends at once, for the program `argv`.
double startToExit(const std::vector<std::string>& argv) {
  int output = -1;
  const auto started = Clock::now();
  const pid_t pid = start(argv, {"END_AT_ONCE=1"}, output);
  ::waitpid(pid, nullptr, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ::close(output);
  return seconds;
}

// Runs `measure` on the launcher and on `floor`, in pairs, and reports each median and their
// ratio (launcher / floor), the floor's time as `floorName`.
template <typename Measure>
void againstFloor(benchmark::State& state, Measure&& measure, std::vector<std::string> floor,
                  const char* floorName) {
  if (serverFolder().empty()) {
    state.SkipWithError("no JDK: java and javac are not on PATH");
    return;
  }
  testsupport::timeAgainstFloor(
      state, [&] { return measure(std::vector<std::string>{LAUNCHER_PROGRAM}); },
      [&] { return measure(floor); }, "launcher_ms", floorName);
}

void BM_StopLatencyAgainstJavaAlone(benchmark::State& state) {
  againstFloor(state, &stopLatency, {"java", "server"}, "java_ms");
}
void BM_StopLatencyAgainstForwarder(benchmark::State& state) {
  againstFloor(state, &stopLatency, {FORWARD_BASELINE_PROGRAM}, "forwarder_ms");
}
void BM_StartToExitAgainstJavaAlone(benchmark::State& state) {
  againstFloor(state, &startToExit, {"java", "server"}, "java_ms");
}

BENCHMARK(BM_StopLatencyAgainstJavaAlone)
    ->UseManualTime()
    ->Iterations(41)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopLatencyAgainstForwarder)
    ->UseManualTime()
    ->Iterations(41)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToExitAgainstJavaAlone)
    ->UseManualTime()
    ->Iterations(41)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
