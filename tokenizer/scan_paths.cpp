#include "scan_paths.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PELM_TOOLS_SCAN_AVX2 1
#endif

namespace pelm_tools::internal {

namespace {

std::uint64_t plainBits(const char* block, char delimiter) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < kScanBlock; ++i) {
    bits |= static_cast<std::uint64_t>(block[i] == delimiter) << i;
  }
  return bits;
}

std::size_t plainCount(const char* data, std::size_t size, char delimiter) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    count += data[i] == delimiter ? 1 : 0;
  }
  return count;
}

constexpr ScanPath kPlain{"plain", &plainBits, &plainCount};

#if defined(__SSE2__)
// The 16 bits of the bytes at `bytes` that are `wanted`.
std::uint64_t sse2Bits16(const char* bytes, __m128i wanted) {
  const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(loaded, wanted)));
}

std::uint64_t sse2Bits(const char* block, char delimiter) {
  const __m128i wanted = _mm_set1_epi8(delimiter);
  return sse2Bits16(block, wanted) | sse2Bits16(block + 16, wanted) << 16 |
         sse2Bits16(block + 32, wanted) << 32 | sse2Bits16(block + 48, wanted) << 48;
}

// Each matching byte compares as -1: subtracting the comparisons counts matches in each byte
// lane, for up to 255 blocks, and a sum of absolute differences adds the lanes up.
std::size_t sse2Count(const char* data, std::size_t size, char delimiter) {
  const __m128i wanted = _mm_set1_epi8(delimiter);
  std::size_t count = 0;
  std::size_t at = 0;
  while (size - at >= 16) {
    const std::size_t blocks = std::min<std::size_t>((size - at) / 16, 255);
    __m128i lanes = _mm_setzero_si128();
    for (std::size_t b = 0; b < blocks; ++b, at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, wanted));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
  return count + plainCount(data + at, size - at, delimiter);
}

constexpr ScanPath kSse2{"SSE2", &sse2Bits, &sse2Count};
#endif

#if defined(PELM_TOOLS_SCAN_AVX2)
// The 32 bits of the bytes at `bytes` that are `wanted`.
__attribute__((target("avx2"))) std::uint64_t avx2Bits32(const char* bytes, __m256i wanted) {
  const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(loaded, wanted)));
}

__attribute__((target("avx2"))) std::uint64_t avx2Bits(const char* block, char delimiter) {
  const __m256i wanted = _mm256_set1_epi8(delimiter);
  return avx2Bits32(block, wanted) | avx2Bits32(block + 32, wanted) << 32;
}

__attribute__((target("avx2"))) std::size_t avx2Count(const char* data, std::size_t size,
                                                      char delimiter) {
  const __m256i wanted = _mm256_set1_epi8(delimiter);
  std::size_t count = 0;
  std::size_t at = 0;
  while (size - at >= 64) {
    const std::size_t pairs = std::min<std::size_t>((size - at) / 64, 255);
    __m256i first = _mm256_setzero_si256();
    __m256i second = _mm256_setzero_si256();
    for (std::size_t p = 0; p < pairs; ++p, at += 64) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
      first = _mm256_sub_epi8(first, _mm256_cmpeq_epi8(a, wanted));
      second = _mm256_sub_epi8(second, _mm256_cmpeq_epi8(b, wanted));
    }
    const __m256i sums = _mm256_add_epi64(_mm256_sad_epu8(first, _mm256_setzero_si256()),
                                          _mm256_sad_epu8(second, _mm256_setzero_si256()));
    const __m128i halves =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    count += static_cast<std::size_t>(_mm_cvtsi128_si64(halves)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
  }
  return count + sse2Count(data + at, size - at, delimiter);
}

constexpr ScanPath kAvx2{"AVX2", &avx2Bits, &avx2Count};

bool processorHasAvx2() {
  __builtin_cpu_init();  // may run before main, from another file's static initialiser
  return __builtin_cpu_supports("avx2") != 0;
}
#endif

// Every path this build has, plainest first, and how many of them this processor runs.
struct Paths {
  const ScanPath* all[3] = {};
  std::size_t size = 0;
};

Paths detectPaths() {
  Paths found;
  found.all[found.size++] = &kPlain;
#if defined(__SSE2__)
  found.all[found.size++] = &kSse2;
#endif
#if defined(PELM_TOOLS_SCAN_AVX2)
  if (processorHasAvx2()) {
    found.all[found.size++] = &kAvx2;
  }
#endif
  return found;
}

const Paths& paths() {
  static const Paths found = detectPaths();
  return found;
}

// Relaxed atomic: every thread that finds it unset stores the same path.
std::atomic<const ScanPath*> chosen{nullptr};

}  // namespace

ScanPaths availableScanPaths() { return {paths().all, paths().size}; }

const ScanPath& currentScanPath() {
  const ScanPath* path = chosen.load(std::memory_order_relaxed);
  if (path == nullptr) {
    path = paths().all[paths().size - 1];
    useScanPath(*path);
  }
  return *path;
}

void useScanPath(const ScanPath& path) {
  chosen.store(&path, std::memory_order_relaxed);
  blockScan.store(path.delimiterBits, std::memory_order_relaxed);
}

FoundBlock findAfterScannedBlock(const char* data, std::size_t size, char byte) {
  if (size >= kScanBlock) {
    // A piece longer than a block: the C library's search runs ahead to its end, and the next
    // scan starts after the byte that it finds.
    const void* found = std::memchr(data + kScanBlock, byte, size - kScanBlock);
    return {static_cast<const char*>(found), found == nullptr ? 0 : std::uint64_t{1}};
  }
  if (size == 0) {
    return {data, 0};
  }
  // The last bytes, fewer than a block, scanned as a block of their own.
  char last[kScanBlock] = {};
  std::memcpy(last, data, size);
  const std::uint64_t bits =
      currentScanPath().delimiterBits(last, byte) & ((std::uint64_t{1} << size) - 1);
  return {data, bits};
}

namespace {

// The first scan ahead in the process: every thread that gets here stores the same path.
std::uint64_t chooseAndScan(const char* block, char byte) {
  return currentScanPath().delimiterBits(block, byte);
}

}  // namespace

// Constant-initialised, so that tokenizers in other files' static initialisers find it set.
std::atomic<BlockScan> blockScan{&chooseAndScan};

}  // namespace pelm_tools::internal
