// pelm_tools::split() against its floors, in interleaved pairs, printing the ratio of the
// medians (see paired_timing.h): every piece is read byte by byte, as a parser would, so that
// handing out a piece costs what it costs a real caller.
//
//   BM_SplitAgainstAvx2Floor   8 MiB of short words on ' ', against 32-byte AVX2 compares whose
//                              masks are walked bit by bit into the same views
//   BM_SplitAgainstAbseil      short words, long tokens (1-4 KiB) and CSV-like lines, against
//                              absl::StrSplit, where Abseil is installed
//   BM_SplitAgainstViewLoop    the same texts, against a std::string_view::find loop
//   BM_LongTokensAgainstMemchr StringTokenizer's long tokens into a std::vector<std::string>,
//                              against a memchr split building the same strings
#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(PELM_TOOLS_HAVE_ABSEIL)
#include <absl/strings/str_split.h>
#endif

#include "paired_timing.h"
#include "pelm_tools/split.h"
#include "pelm_tools/string_tokenizer.h"

namespace {

constexpr std::size_t kTextBytes = std::size_t{8} << 20;

// 8 MiB of words of `shortest` to `longest` lower-case letters, each followed by `delimiter`
// except the last.
std::string wordsText(int shortest, int longest, char delimiter) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> length(shortest, longest);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string text;
  text.reserve(kTextBytes + static_cast<std::size_t>(longest) + 1);
  while (text.size() < kTextBytes) {
    if (!text.empty()) {
      text += delimiter;
    }
    for (int n = length(random); n > 0; --n) {
      text += static_cast<char>(letter(random));
    }
  }
  return text;
}

// Lines of five fields, as a CSV export has them: an id, two names, a date and an amount.
std::string csvText() {
  std::mt19937 random(2027);
  std::uniform_int_distribution<int> number(0, 99999);
  std::string text;
  text.reserve(kTextBytes + 64);
  while (text.size() < kTextBytes) {
    text += std::to_string(number(random)) + ",maria,garcia-lopez,2026-12-" +
            std::to_string(10 + number(random) % 20) + "," + std::to_string(number(random)) +
            ".50\n";
  }
  return text;
}

struct Text {
  const char* name;
  std::string bytes;
  char delimiter;
};

const std::vector<Text>& texts() {
  static const std::vector<Text> all = {
      {"short words", wordsText(1, 8, ' '), ' '},
      {"long tokens", wordsText(1024, 4096, ' '), ' '},
      {"CSV-like", csvText(), ','},
  };
  return all;
}

// What a caller does with a piece: reads each of its bytes.
inline void consume(std::string_view piece, std::uint64_t& sum) {
  for (const char c : piece) {
    sum += static_cast<unsigned char>(c);
  }
  sum += piece.size();
}

using testsupport::secondsOf;

double splitPass(const std::string& text, char delimiter) {
  return secondsOf([&] {
    std::uint64_t sum = 0;
    for (const std::string_view piece : pelm_tools::split(text, delimiter)) {
      consume(piece, sum);
    }
    benchmark::DoNotOptimize(sum);
  });
}

double viewLoopPass(const std::string& text, char delimiter) {
  return secondsOf([&] {
    std::uint64_t sum = 0;
    std::string_view rest = text;
    for (std::size_t p = rest.find(delimiter); p != std::string_view::npos;
         p = rest.find(delimiter)) {
      consume(rest.substr(0, p), sum);
      rest.remove_prefix(p + 1);
    }
    consume(rest, sum);
    benchmark::DoNotOptimize(sum);
  });
}

void BM_SplitAgainstViewLoop(benchmark::State& state) {
  const Text& text = texts()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(text.name) + "; floor: string_view::find loop");
  testsupport::timeAgainstFloor(
      state, [&] { return splitPass(text.bytes, text.delimiter); },
      [&] { return viewLoopPass(text.bytes, text.delimiter); }, "ms", "floor_ms");
}
BENCHMARK(BM_SplitAgainstViewLoop)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(41)
    ->Unit(benchmark::kMillisecond);

#if defined(PELM_TOOLS_HAVE_ABSEIL)
double abseilPass(const std::string& text, char delimiter) {
  return secondsOf([&] {
    std::uint64_t sum = 0;
    for (const absl::string_view piece : absl::StrSplit(text, delimiter)) {
      consume(std::string_view(piece.data(), piece.size()), sum);
    }
    benchmark::DoNotOptimize(sum);
  });
}

void BM_SplitAgainstAbseil(benchmark::State& state) {
  const Text& text = texts()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(text.name) + "; floor: absl::StrSplit");
  testsupport::timeAgainstFloor(
      state, [&] { return splitPass(text.bytes, text.delimiter); },
      [&] { return abseilPass(text.bytes, text.delimiter); }, "ms", "floor_ms");
}
BENCHMARK(BM_SplitAgainstAbseil)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(41)
    ->Unit(benchmark::kMillisecond);
#endif

#if defined(__x86_64__)
// The floor: 32-byte AVX2 compares, each mask walked bit by bit into the same views.
__attribute__((target("avx2"))) void avx2Pass(const std::string& text, char delimiter,
                                              std::uint64_t& sum) {
  const char* at = text.data();
  const char* const end = at + text.size();
  const char* start = at;
  const __m256i wanted = _mm256_set1_epi8(delimiter);
  for (; end - at >= 32; at += 32) {
    auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), wanted)));
    while (bits != 0) {
      const char* found = at + __builtin_ctz(bits);
      consume(std::string_view(start, static_cast<std::size_t>(found - start)), sum);
      start = found + 1;
      bits &= bits - 1;
    }
  }
  for (; at < end; ++at) {
    if (*at == delimiter) {
      consume(std::string_view(start, static_cast<std::size_t>(at - start)), sum);
      start = at + 1;
    }
  }
  consume(std::string_view(start, static_cast<std::size_t>(end - start)), sum);
}

void BM_SplitAgainstAvx2Floor(benchmark::State& state) {
  if (__builtin_cpu_supports("avx2") == 0) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  const Text& text = texts()[0];
  state.SetLabel("short words; floor: AVX2 split into views");
  testsupport::timeAgainstFloor(
      state, [&] { return splitPass(text.bytes, text.delimiter); },
      [&] {
        return secondsOf([&] {
          std::uint64_t sum = 0;
          avx2Pass(text.bytes, text.delimiter, sum);
          benchmark::DoNotOptimize(sum);
        });
      },
      "ms", "floor_ms");
}
BENCHMARK(BM_SplitAgainstAvx2Floor)
    ->UseManualTime()
    ->Iterations(101)
    ->Unit(benchmark::kMillisecond);
#endif

// StringTokenizer's long tokens into a vector, the text moved in as a caller done with it
// would, without a trace. The tokenizer frees that text after the timing, where the caller
// would have freed it.
double tokenizerIntoVector(const std::string& text) {
  std::string owned = text;
  std::optional<StringTokenizer> tokenizer;
  return secondsOf([&] {
    tokenizer.emplace(std::move(owned), " ", nullptr);
    std::vector<std::string> tokens;
    while (tokenizer->hasMoreTokens()) {
      tokens.push_back(tokenizer->nextToken());
    }
    benchmark::DoNotOptimize(tokens.data());
  });
}

// The floor splits a copy of the text made and freed outside the timing too, so that both
// sides find the allocator as the other does.
double memchrIntoVector(const std::string& text) {
  const std::string owned = text;
  return secondsOf([&] {
    std::vector<std::string> tokens;
    const char* start = owned.data();
    const char* const end = start + owned.size();
    while (const void* found = std::memchr(start, ' ', static_cast<std::size_t>(end - start))) {
      tokens.emplace_back(start, static_cast<const char*>(found));
      start = static_cast<const char*>(found) + 1;
    }
    tokens.emplace_back(start, end);
    benchmark::DoNotOptimize(tokens.data());
  });
}

void BM_LongTokensAgainstMemchr(benchmark::State& state) {
  const std::string& text = texts()[1].bytes;
  state.SetLabel("StringTokenizer, 1-4 KiB tokens into a vector; floor: memchr split");
  testsupport::timeAgainstFloor(
      state, [&] { return tokenizerIntoVector(text); }, [&] { return memchrIntoVector(text); },
      "ms", "floor_ms");
}
BENCHMARK(BM_LongTokensAgainstMemchr)
    ->UseManualTime()
    ->Iterations(41)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
