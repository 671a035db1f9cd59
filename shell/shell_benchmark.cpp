// Lookup in a full table, and the loop over an in-memory input of 100,000 lines.
#include <benchmark/benchmark.h>

#include <ostream>
#include <sstream>
#include <string>

#include "null_buffer.h"
#include "shell.h"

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

BENCHMARK(BM_GetModuleHitInLastSlot);
BENCHMARK(BM_GetModuleMiss);
BENCHMARK(BM_LoopOverLines)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
