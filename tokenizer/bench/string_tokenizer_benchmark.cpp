// A full hasMoreTokens()/nextToken() pass over large texts, beside a baseline that splits the
// same text with std::string_view::find(' ') into std::string tokens. Compare the
// bytes_per_second of the two at each size, and the time of the 8 MiB pass with the 1 MiB one.
// The *AgainstFloor benchmarks time the tokenizer and its floor in interleaved pairs over
// 8 MiB of short words and print the ratio of their medians: the pass against a split by
// 32-byte AVX2 compares that walks their bit masks and against the find split, and
// countTokens() against an AVX2 compare-and-popcount scan.
#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "null_buffer.h"
#include "paired_timing.h"
#include "pelm_tools/string_tokenizer.h"

namespace {

// Short lower-case words of 1 to 8 letters, each followed by one space except the last.
std::string wordsText(std::size_t bytes) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> length(1, 8);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string text;
  text.reserve(bytes + 9);
  while (text.size() < bytes) {
    if (!text.empty()) {
      text += ' ';
    }
    for (int n = length(random); n > 0; --n) {
      text += static_cast<char>(letter(random));
    }
  }
  return text;
}

const std::string& textOf(std::int64_t mebibytes) {
  static const std::string one = wordsText(std::size_t{1} << 20);
  static const std::string eight = wordsText(std::size_t{8} << 20);
  return mebibytes == 1 ? one : eight;
}

void BM_StringTokenizerPass(benchmark::State& state) {
  const std::string& text = textOf(state.range(0));
  testsupport::NullBuffer discard;
  std::streambuf* saved = std::cout.rdbuf(&discard);
  for (auto _ : state) {
    // The tokenizer takes ownership of its text; a caller that is done with the text moves it
    // in, so the copy made here for each pass is not part of the pass.
    state.PauseTiming();
    std::string owned = text;
    state.ResumeTiming();
    StringTokenizer tokenizer(std::move(owned), " ");
    while (tokenizer.hasMoreTokens()) {
      std::string token = tokenizer.nextToken();
      benchmark::DoNotOptimize(token);
    }
  }
  std::cout.rdbuf(saved);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The same pass with the tokenizer's construction copying the caller's text.
void BM_StringTokenizerPassCopyingText(benchmark::State& state) {
  const std::string& text = textOf(state.range(0));
  testsupport::NullBuffer discard;
  std::streambuf* saved = std::cout.rdbuf(&discard);
  for (auto _ : state) {
    StringTokenizer tokenizer(text, " ");
    while (tokenizer.hasMoreTokens()) {
      std::string token = tokenizer.nextToken();
      benchmark::DoNotOptimize(token);
    }
  }
  std::cout.rdbuf(saved);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The plain split: std::string_view::find(' ') into std::string tokens.
void findSplitPass(std::string_view rest) {
  for (std::size_t p = rest.find(' '); p != std::string_view::npos; p = rest.find(' ')) {
    std::string token(rest.substr(0, p));
    benchmark::DoNotOptimize(token);
    rest.remove_prefix(p + 1);
  }
  std::string last(rest);
  benchmark::DoNotOptimize(last);
}

void BM_StringViewFindBaseline(benchmark::State& state) {
  const std::string& text = textOf(state.range(0));
  for (auto _ : state) {
    findSplitPass(text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_StringTokenizerCount(benchmark::State& state) {
  const std::string& text = textOf(state.range(0));
  testsupport::NullBuffer discard;
  std::streambuf* saved = std::cout.rdbuf(&discard);
  StringTokenizer tokenizer(text, " ");
  for (auto _ : state) {
    benchmark::DoNotOptimize(tokenizer.countTokens());
  }
  std::cout.rdbuf(saved);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// A field splitter's work: one tokenizer for each short line, a count and a pass. Before the
// tokenizer took a trace stream, a caller that wanted no trace pointed std::cout at a discarding
// buffer ("cout discarded"); now it passes nullptr ("no trace").
void BM_SplitShortLines(benchmark::State& state) {
  static const std::string text = wordsText(std::size_t{1} << 20);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at + 80 <= text.size(); at += 80) {
    lines.push_back(text.substr(at, 80));
  }
  const bool noTrace = state.range(0) == 1;
  state.SetLabel(noTrace ? "no trace" : "cout discarded");
  testsupport::NullBuffer discard;
  std::streambuf* saved = std::cout.rdbuf(&discard);
  for (auto _ : state) {
    for (const std::string& line : lines) {
      StringTokenizer fields =
          noTrace ? StringTokenizer(line, " ", nullptr) : StringTokenizer(line, " ");
      benchmark::DoNotOptimize(fields.countTokens());
      while (fields.hasMoreTokens()) {
        std::string field = fields.nextToken();
        benchmark::DoNotOptimize(field);
      }
    }
  }
  std::cout.rdbuf(saved);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}

using testsupport::secondsOf;

// The tokenizer's pass over `text`, moved in as a caller done with it would, without a trace.
double tokenizerPass(const std::string& text) {
  std::string owned = text;
  return secondsOf([&] {
    StringTokenizer tokenizer(std::move(owned), " ", nullptr);
    while (tokenizer.hasMoreTokens()) {
      std::string token = tokenizer.nextToken();
      benchmark::DoNotOptimize(token);
    }
  });
}

double findSplit(const std::string& text) {
  return secondsOf([&] { findSplitPass(text); });
}

#if defined(__x86_64__)
bool hasAvx2() { return __builtin_cpu_supports("avx2") != 0; }

// The floor of a pass: 32-byte AVX2 compares, each mask walked bit by bit, the same strings.
__attribute__((target("avx2"))) void avx2SplitPass(const std::string& text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  const char* start = at;
  const __m256i wanted = _mm256_set1_epi8(' ');
  for (; end - at >= 32; at += 32) {
    auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), wanted)));
    while (bits != 0) {
      const char* delimiter = at + __builtin_ctz(bits);
      std::string token(start, delimiter);
      benchmark::DoNotOptimize(token);
      start = delimiter + 1;
      bits &= bits - 1;
    }
  }
  for (; at < end; ++at) {
    if (*at == ' ') {
      std::string token(start, at);
      benchmark::DoNotOptimize(token);
      start = at + 1;
    }
  }
  std::string last(start, end);
  benchmark::DoNotOptimize(last);
}
double avx2Split(const std::string& text) {
  return secondsOf([&] { avx2SplitPass(text); });
}

// The floor of a count: 32-byte AVX2 compares, each mask's bits counted.
__attribute__((target("avx2,popcnt"))) std::size_t avx2PopcountScan(std::string_view text) {
  std::size_t count = 0;
  std::size_t at = 0;
  const __m256i wanted = _mm256_set1_epi8(' ');
  for (; text.size() - at >= 32; at += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + at));
    count += static_cast<std::size_t>(__builtin_popcount(
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, wanted)))));
  }
  return count + static_cast<std::size_t>(
                     std::count(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), ' '));
}

void BM_PassAgainstFloor(benchmark::State& state) {
  if (!hasAvx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  const std::string& text = textOf(8);
  state.SetLabel("floor: AVX2 split");
  testsupport::timeAgainstFloor(
      state, [&] { return tokenizerPass(text); }, [&] { return avx2Split(text); }, "ms",
      "floor_ms");
}

void BM_CountAgainstFloor(benchmark::State& state) {
  if (!hasAvx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  const std::string& text = textOf(8);
  StringTokenizer tokenizer(text, " ", nullptr);
  state.SetLabel("floor: AVX2 popcount scan");
  testsupport::timeAgainstFloor(
      state, [&] { return secondsOf([&] { benchmark::DoNotOptimize(tokenizer.countTokens()); }); },
      [&] { return secondsOf([&] { benchmark::DoNotOptimize(avx2PopcountScan(text)); }); }, "ms",
      "floor_ms");
}

BENCHMARK(BM_PassAgainstFloor)->UseManualTime()->Iterations(101)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountAgainstFloor)->UseManualTime()->Iterations(301)->Unit(benchmark::kMillisecond);
#endif

void BM_PassAgainstFindSplit(benchmark::State& state) {
  const std::string& text = textOf(8);
  state.SetLabel("floor: find split");
  testsupport::timeAgainstFloor(
      state, [&] { return tokenizerPass(text); }, [&] { return findSplit(text); }, "ms",
      "floor_ms");
}
BENCHMARK(BM_PassAgainstFindSplit)->UseManualTime()->Iterations(101)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SplitShortLines)->ArgName("no_trace")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringTokenizerPass)->ArgName("MiB")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringTokenizerPassCopyingText)
    ->ArgName("MiB")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringViewFindBaseline)->ArgName("MiB")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringTokenizerCount)->ArgName("MiB")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
