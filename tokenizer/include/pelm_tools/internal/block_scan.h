#ifndef PELM_TOOLS_INTERNAL_BLOCK_SCAN_H_
#define PELM_TOOLS_INTERNAL_BLOCK_SCAN_H_

// Internal to the tokenizer library: what the inline code of <pelm_tools/string_tokenizer.h>
// and <pelm_tools/split.h> shares to look for a one-byte delimiter 64 bytes at a time. Include
// those headers, not this one; nothing here is part of their contract.

#include <atomic>
#include <cstddef>
#include <cstdint>

// The hot calls are forced inline so that a caller's loop inlines them; g++ would otherwise
// call them out of line from a file with more than one such loop.
#if defined(__GNUC__)
#define PELM_TOOLS_HOT_INLINE __attribute__((always_inline)) inline
#else
#define PELM_TOOLS_HOT_INLINE inline
#endif

namespace pelm_tools::internal {

// The bytes that one scan looks at.
inline constexpr std::size_t kScanBlock = 64;

// Bit i set where block[i] is `byte`, for the kScanBlock bytes at `block`.
using BlockScan = std::uint64_t (*)(const char* block, char byte);

// The widest scan that the processor runs. It starts at a function that chooses the scan,
// stores it here and scans with it, so that a loop makes one indirect call a block.
extern std::atomic<BlockScan> blockScan;

PELM_TOOLS_HOT_INLINE std::uint64_t scanBlock(const char* block, char byte) {
  return blockScan.load(std::memory_order_relaxed)(block, byte);
}

// The position of the lowest bit set in `bits`, which is not 0.
PELM_TOOLS_HOT_INLINE unsigned lowestBit(std::uint64_t bits) {
#if defined(__GNUC__)
  return static_cast<unsigned>(__builtin_ctzll(bits));
#else
  unsigned position = 0;
  while ((bits >> position & 1U) == 0) {
    ++position;
  }
  return position;
#endif
}

// Where the next `byte` lies in the `size` bytes at `data`, whose first kScanBlock bytes, when
// there are that many, were scanned already and hold none: `block`, a place in the data, and
// `bits`, bit i set where block[i] is `byte`, the lowest at least; `bits` is 0 for none. Out
// of line, for the pieces that end past the block that the inline code scanned.
struct FoundBlock {
  const char* block;
  std::uint64_t bits;
};
FoundBlock findAfterScannedBlock(const char* data, std::size_t size, char byte);

}  // namespace pelm_tools::internal

#endif  // PELM_TOOLS_INTERNAL_BLOCK_SCAN_H_
