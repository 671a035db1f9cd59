#ifndef TESTSUPPORT_PAIRED_TIMING_H_
#define TESTSUPPORT_PAIRED_TIMING_H_

// Timing a program or pass of ours against its floor in a benchmark, in interleaved pairs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// The seconds that `body` takes.
template <typename Body>
double secondsOf(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle of `values` once sorted; 0 for none.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Runs `ours` and `floor` (each returns the seconds it took) once each iteration, each first in
// turn, so that what one run leaves behind (warm caches, a busier page cache) does not always
// favour the same side. The iteration time is ours; the counters `oursName`, `floorName` (in
// milliseconds) and "ratio" are the medians and the ratio of the medians.
template <typename Ours, typename Floor>
void timeAgainstFloor(benchmark::State& state, Ours&& ours, Floor&& floor,
                      const std::string& oursName, const std::string& floorName) {
  std::vector<double> oursSeconds;
  std::vector<double> floorSeconds;
  bool oursFirst = true;
  for (auto _ : state) {
    if (oursFirst) {
      oursSeconds.push_back(ours());
      floorSeconds.push_back(floor());
    } else {
      floorSeconds.push_back(floor());
      oursSeconds.push_back(ours());
    }
    oursFirst = !oursFirst;
    state.SetIterationTime(oursSeconds.back());
  }
  state.counters[oursName] = median(oursSeconds) * 1e3;
  state.counters[floorName] = median(floorSeconds) * 1e3;
  state.counters["ratio"] = median(oursSeconds) / median(floorSeconds);
}

}  // namespace testsupport

#endif  // TESTSUPPORT_PAIRED_TIMING_H_
