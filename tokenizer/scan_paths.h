#ifndef TOKENIZER_SCAN_PATHS_H_
#define TOKENIZER_SCAN_PATHS_H_

// How the tokenizer looks for a one-byte delimiter: blocks of 64 bytes compared at once, and
// whole texts counted, on the widest path that the processor runs. On x86-64, SSE2 always and
// AVX2 where the processor has it, chosen at run time; a plain byte loop elsewhere. Internal to
// the tokenizer library; not installed.

#include <cstddef>
#include <cstdint>

#include "pelm_tools/internal/block_scan.h"

namespace pelm_tools::internal {

struct ScanPath {
  const char* name;
  // Bit i set where block[i] is `delimiter`, for the kScanBlock bytes at `block`.
  std::uint64_t (*delimiterBits)(const char* block, char delimiter);
  // How many of the `size` bytes at `data` are `delimiter`.
  std::size_t (*count)(const char* data, std::size_t size, char delimiter);
};

// The paths this processor runs, the plain byte loop first and the widest last.
struct ScanPaths {
  const ScanPath* const* paths;
  std::size_t size;
};
ScanPaths availableScanPaths();

// The path that tokenizers use: the widest available, unless a test chose another.
const ScanPath& currentScanPath();
void useScanPath(const ScanPath& path);

}  // namespace pelm_tools::internal

#endif  // TOKENIZER_SCAN_PATHS_H_
