// Lookup in a full table, the loop over an in-memory input of 100,000 lines, and the built
// shell program against a C program that makes the same system calls.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "null_buffer.h"
#include "paired_timing.h"
#include "pelm_tools/console.h"
#include "pelm_tools/shell.h"

extern char** environ;

namespace {

void nothing(std::string argument) { benchmark::DoNotOptimize(argument); }

std::string nameOf(int i) { return "command-" + std::to_string(i); }

void fillTable() {
  clearModules();
  for (int i = 0; i < moduleCapacity; ++i) {
    addModule({nameOf(i), &nothing});
  }
}

void BM_GetModuleHitInLastSlot(benchmark::State& state) {
  fillTable();
  const std::string name = nameOf(moduleCapacity - 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(getModule(name));
  }
  clearModules();
}

void BM_GetModuleMiss(benchmark::State& state) {
  fillTable();
  const std::string name = "command-999";  // as long as most names, so each is compared
  for (auto _ : state) {
    benchmark::DoNotOptimize(getModule(name));
  }
  clearModules();
}

// 100,000 lines, each naming one of the table's modules (state.range(0) == 1) or none (0).
void BM_LoopOverLines(benchmark::State& state) {
  fillTable();
  constexpr int kLines = 100000;
  std::string input;
  for (int i = 0; i < kLines; ++i) {
    input += state.range(0) == 1 ? nameOf(i % moduleCapacity) : "unknown-" + std::to_string(i);
    input += '\n';
  }
  testsupport::NullBuffer discard;
  std::ostream out(&discard);
  for (auto _ : state) {
    std::istringstream in(input);
    benchmark::DoNotOptimize(beginShell(in, out, out));
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  clearModules();
}

// The built shell program against a C program that makes the same system calls and nothing
// more, on the same piped input in one run. Each iteration runs both, each first in turn, with
// standard output and standard error on /dev/null; the counters are the medians of the wall
// times, their ratio, and each program's peak resident memory.

struct ProgramRun {
  double seconds = 0;
  double peakBytes = 0;
  bool succeeded = false;
};

// A program to run, and its arguments.
using Command = std::vector<const char*>;

// Runs `runner` (measure_run or paste_run) with `arguments`, `input` written to its standard
// input through a pipe, and reads the run's time, peak memory and status from its output.
ProgramRun runThrough(const char* runner, const Command& arguments, const std::string& input) {
  ProgramRun result;
  int toProgram[2];
  int fromMeasure[2];
  if (::pipe2(toProgram, O_CLOEXEC) != 0) {
    return result;
  }
  if (::pipe2(fromMeasure, O_CLOEXEC) != 0) {
    ::close(toProgram[0]);
    ::close(toProgram[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toProgram[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromMeasure[1], STDOUT_FILENO);
  std::vector<char*> argv{const_cast<char*>(runner)};
  for (const char* word : arguments) {
    argv.push_back(const_cast<char*>(word));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, runner, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toProgram[0]);
  ::close(fromMeasure[1]);
  if (spawned == 0) {
    std::string_view rest = input;
    while (!rest.empty()) {
      const ssize_t n = ::write(toProgram[1], rest.data(), rest.size());
      if (n < 0 && errno != EINTR) {
        break;
      }
      rest.remove_prefix(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
  }
  ::close(toProgram[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = ::read(fromMeasure[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno != EINTR) {
      break;
    }
    report.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fromMeasure[0]);
  int measureStatus = 0;
  if (spawned != 0 || ::waitpid(pid, &measureStatus, 0) != pid || measureStatus != 0) {
    return result;
  }
  long long nanoseconds = 0;
  long peakKiB = 0;
  int status = -1;
  std::istringstream(report) >> nanoseconds >> peakKiB >> status;
  result.seconds = static_cast<double>(nanoseconds) * 1e-9;
  result.peakBytes = static_cast<double>(peakKiB) * 1024.0;
  result.succeeded = status == 0;  // exited with status 0
  return result;
}

// Runs `command` through measure_run.
ProgramRun runProgram(const Command& command, const std::string& input) {
  return runThrough(MEASURE_RUN_PROGRAM, command, input);
}

void BM_ProgramAgainstBaseline(benchmark::State& state, const std::string& input,
                               const Command& program, const Command& baseline) {
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<double> shellSeconds, baselineSeconds;
  double shellPeak = 0, baselinePeak = 0;
  bool shellFirst = false;
  for (auto _ : state) {
    ProgramRun shell, floor;
    if (shellFirst) {
      shell = runProgram(program, input);
      floor = runProgram(baseline, input);
    } else {
      floor = runProgram(baseline, input);
      shell = runProgram(program, input);
    }
    shellFirst = !shellFirst;
    if (!shell.succeeded || !floor.succeeded) {
      state.SkipWithError("a program failed");
      return;
    }
    state.SetIterationTime(shell.seconds);
    shellSeconds.push_back(shell.seconds);
    baselineSeconds.push_back(floor.seconds);
    shellPeak = std::max(shellPeak, shell.peakBytes);
    baselinePeak = std::max(baselinePeak, floor.peakBytes);
  }
  const double size = static_cast<double>(input.size());
  state.counters["shell_ms"] = testsupport::median(shellSeconds) * 1e3;
  state.counters["baseline_ms"] = testsupport::median(baselineSeconds) * 1e3;
  state.counters["time_ratio"] =
      testsupport::median(shellSeconds) / testsupport::median(baselineSeconds);
  state.counters["shell_peak_MiB"] = shellPeak / (1 << 20);
  state.counters["baseline_peak_MiB"] = baselinePeak / (1 << 20);
  state.counters["input_MiB"] = size / (1 << 20);
}

// A line of state.range(0) bytes pasted at once at a terminal, to the shell's editor, as a
// terminal sends it with bracketed paste on (state.range(1) == 1) or without it: its time and the
// shell's peak memory.
void BM_PasteAtATerminal(benchmark::State& state) {
  const std::string bytes = std::to_string(state.range(0));
  Command arguments{bytes.c_str(), SHELL_PROGRAM};
  if (state.range(1) == 1) {
    arguments.insert(arguments.begin(), "--bracketed");
  }
  std::vector<double> seconds;
  double peak = 0;
  for (auto _ : state) {
    const ProgramRun run = runThrough(PASTE_RUN_PROGRAM, arguments, "");
    if (!run.succeeded) {
      state.SkipWithError("the shell at the terminal failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    seconds.push_back(run.seconds);
    peak = std::max(peak, run.peakBytes);
  }
  state.counters["shell_ms"] = testsupport::median(seconds) * 1e3;
  state.counters["shell_peak_MiB"] = peak / (1 << 20);
  state.counters["pasted_MiB"] = static_cast<double>(state.range(0)) / (1 << 20);
}

std::string unknownLines(int count) {
  std::string input;
  for (int i = 0; i < count; ++i) {
    input += "unknown-" + std::to_string(i) + '\n';
  }
  return input;
}

const std::string kPipedLines = unknownLines(200000);
const std::string kManyPipedLines = unknownLines(2000000);
const std::string kHugeLine(std::size_t{256} << 20, 'x');  // 256 MiB, no newline

std::string linesNaming(const std::string& name, const char* argument, int count) {
  std::string input;
  for (int i = 0; i < count; ++i) {
    input += name;
    if (argument != nullptr) {
      input += argument + std::to_string(i);
    }
    input += '\n';
  }
  return input;
}

const std::string kLastModuleLines = linesNaming(nameOf(moduleCapacity - 1), nullptr, 200000);
const std::string kConsoleLines = linesNaming("command-19", "  an argument ", 1000000);

const Command kShell{SHELL_PROGRAM};
const Command kShellOverStreams{LOOP_RUNS_PROGRAM, "streams"};
const Command kShellOverFullTable{LOOP_RUNS_PROGRAM, "full-table"};
const Command kConsole{LOOP_RUNS_PROGRAM, "console"};
const std::string kDeclaredLines = linesNaming("grep", " -i --max 3 needle", 1000000);

// Short lines against the C program that holds each line; one huge line against the one that
// holds nothing of it, as the shell does for a line that can name no module, whether it reads
// standard input through stdio or through std::cin as any stream, and as a console does for a
// first word longer than every command's name. Lines that name a module in the table's last slot
// against a C program that finds it and calls its handler; a console's lines against one that
// splits off the first word and finds it among 20 names.
BENCHMARK_CAPTURE(BM_ProgramAgainstBaseline, piped_200k_unknown_lines, kPipedLines, kShell,
                  Command{SHELL_BASELINE_PROGRAM})
    ->UseManualTime()
    ->Iterations(31)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramAgainstBaseline, piped_2M_unknown_lines, kManyPipedLines, kShell,
                  Command{SHELL_BASELINE_PROGRAM})
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramAgainstBaseline, one_256MiB_line, kHugeLine, kShell,
                  Command{SHELL_STREAM_BASELINE_PROGRAM})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramAgainstBaseline, one_256MiB_line_through_std_cin, kHugeLine,
                  kShellOverStreams, Command{SHELL_STREAM_BASELINE_PROGRAM})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramAgainstBaseline, one_256MiB_line_to_a_console, kHugeLine, kConsole,
                  Command{SHELL_STREAM_BASELINE_PROGRAM})
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramAgainstBaseline, piped_200k_lines_naming_the_last_of_200_modules,
                  kLastModuleLines, kShellOverFullTable, Command{MODULE_BASELINE_PROGRAM})
    ->UseManualTime()
    ->Iterations(31)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramAgainstBaseline, console_of_20_commands_1M_lines_with_arguments,
                  kConsoleLines, kConsole, Command{CONSOLE_BASELINE_PROGRAM})
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

// A command that declares its options against the same command reading them by hand.
BENCHMARK_CAPTURE(BM_ProgramAgainstBaseline, declared_options_1M_lines, kDeclaredLines,
                  Command{LOOP_RUNS_PROGRAM, "declared"}, Command{LOOP_RUNS_PROGRAM, "by-hand"})
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PasteAtATerminal)
    ->Args({1 << 20, 0})
    ->Args({1 << 20, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A console given state.range(0) commands, each added and then found once by its line.
void BM_ConsoleAddAndFindCommands(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back(nameOf(i));
  }
  for (auto _ : state) {
    pelm_tools::Console console("bench");
    int found = 0;
    for (const std::string& name : names) {
      console.add(
          name, [&](std::string_view) { ++found; }, "");
    }
    for (const std::string& name : names) {
      console.execute(name);
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ConsoleAddAndFindCommands)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_GetModuleHitInLastSlot);
BENCHMARK(BM_GetModuleMiss);
BENCHMARK(BM_LoopOverLines)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
