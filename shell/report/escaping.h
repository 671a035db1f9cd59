#ifndef SHELL_ESCAPING_H_
#define SHELL_ESCAPING_H_

// How the shell's reports quote the text they echo: which bytes stand for themselves inside
// the quotes, and where UTF-8 sequences begin and end. Internal to the shell library; not
// installed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelm_tools::internal {

// The length of the UTF-8 sequence that `lead` begins (2, 3 or 4), or 0 for a byte that
// begins none that may be valid.
std::size_t sequenceLengthOf(unsigned char lead);

// The length of the UTF-8 sequence at the start of `text` when it is complete, valid (no
// overlong form, no surrogate, nothing above U+10FFFF) and not a C1 control (U+0080 to
// U+009F); 0 otherwise. `text` starts with a byte of 0x80 or more.
std::size_t printableSequenceLength(std::string_view text);

// Whether an ASCII byte stands for itself inside the quotes: printable, and neither a quote nor
// a backslash.
inline bool plainAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7f && byte != '\'' && byte != '\\';
}

// The length of the run of bytes at the start of `text` that stand for themselves: sixteen at
// a time where the processor has SSE2, else a byte at a time. Both ways are built everywhere,
// so that a test holds them equal.
std::size_t plainRunLength(std::string_view text);
std::size_t plainRunLengthBytewise(std::string_view text);

// Whether every byte of `text` stands for itself inside the quotes.
bool allPlain(std::string_view text);

// The four bytes \xHH that stand for `byte` where it is escaped.
inline std::array<char, 4> hexEscapeOf(unsigned char byte) {
  constexpr char kHex[] = "0123456789abcdef";
  return {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
}

// `text` with the bytes that a terminal would act on escaped as \xHH (control bytes, DEL, C1
// controls and bytes that are not part of valid UTF-8, a tab as \t), for text of a program's
// own shown as it is: quotes and backslashes stay.
//   escapedForTerminal("notes") == "notes", escapedForTerminal("a\x1b[2J") == "a\\x1b[2J"
std::string escapedForTerminal(std::string_view text);

// Whether `text` holds nothing that escapedForTerminal would escape.
bool printableAsItIs(std::string_view text);

// How many of the last bytes of `text` begin a UTF-8 sequence that `text` cuts off: bytes that
// printableSequenceLength would take whole with some continuation, and escape one by one
// without one. 0 when the end of `text` is no such beginning.
std::size_t cutOffSequenceLength(std::string_view text);

#if defined(__SSE2__)
// Inline: the commonest report checks its line with them.
// Bit i set where block[i] stands for itself inside the quotes: in signed terms a plain byte
// lies above 0x1f and below 0x7f (so bytes of 0x80 and more, negative, fail too) and is neither
// a quote nor a backslash.
inline unsigned plainBits(__m128i block) {
  const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(0x1f)),
                                          _mm_cmplt_epi8(block, _mm_set1_epi8(0x7f)));
  const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\'')),
                                       _mm_cmpeq_epi8(block, _mm_set1_epi8('\\')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(special, printable)));
}
#endif

#if defined(__SSE2__)
// The first and the last sizeof(Word) bytes of the `size` bytes at `bytes` (at least that many),
// each as one Word; where `copy` is given, the same words are stored there, which copies all
// `size` bytes to it.
template <typename Word>
inline std::pair<Word, Word> overlappingEnds(const char* bytes, std::size_t size, char* copy) {
  Word first = 0;
  Word last = 0;
  std::memcpy(&first, bytes, sizeof first);
  std::memcpy(&last, bytes + size - sizeof last, sizeof last);
  if (copy != nullptr) {
    std::memcpy(copy, &first, sizeof first);
    std::memcpy(copy + size - sizeof last, &last, sizeof last);
  }
  return {first, last};
}

// The bytes of `text` (1 to 16 of them) in one vector, by two loads that overlap where its
// length is not a power of two, which only repeat bytes; lanes past them hold plain ones. Where
// `copy` is given, the same loads are stored there, which copies `text` to it.
inline __m128i loadShort(std::string_view text, char* copy) {
  const char* bytes = text.data();
  const std::size_t size = text.size();
  if (size >= 8) {
    const auto [first, last] = overlappingEnds<std::uint64_t>(bytes, size, copy);
    return _mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(first));
  }
  const __m128i plainAbove = _mm_set_epi64x(0x6161616161616161, 0);  // 'a' in the upper lanes
  if (size >= 4) {
    const auto [first, last] = overlappingEnds<std::uint32_t>(bytes, size, copy);
    return _mm_or_si128(_mm_set_epi32(0, 0, static_cast<int>(last), static_cast<int>(first)),
                        plainAbove);
  }
  // One to three bytes: the first, the middle and the last cover them all.
  const char a = bytes[0];
  const char b = bytes[size / 2];
  const char c = bytes[size - 1];
  if (copy != nullptr) {
    copy[0] = a;
    copy[size / 2] = b;
    copy[size - 1] = c;
  }
  return _mm_or_si128(_mm_setr_epi8(a, b, c, a, b, c, a, b, 0, 0, 0, 0, 0, 0, 0, 0), plainAbove);
}
#endif

}  // namespace pelm_tools::internal

#endif  // SHELL_ESCAPING_H_
