// A full hasMoreTokens()/nextToken() pass over large texts, beside a baseline that splits the
// same text with std::string_view::find(' ') into std::string tokens. Compare the
// bytes_per_second of the two at each size, and the time of the 8 MiB pass with the 1 MiB one.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "null_buffer.h"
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

void BM_StringViewFindBaseline(benchmark::State& state) {
  const std::string& text = textOf(state.range(0));
  for (auto _ : state) {
    std::string_view rest = text;
    for (std::size_t p = rest.find(' '); p != std::string_view::npos; p = rest.find(' ')) {
      std::string token(rest.substr(0, p));
      benchmark::DoNotOptimize(token);
      rest.remove_prefix(p + 1);
    }
    std::string last(rest);
    benchmark::DoNotOptimize(last);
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
