#include "downloads/base64_wide.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kivor {

#if defined(__x86_64__)

namespace {

constexpr long BLOCK = 32;
constexpr long MIN_REST = 44;  // 32 bytes stored per block need this much input behind them

// Per character, by its low and its high four bits: the classes it may belong to. A character
// is in the alphabet when the two have no class in common.
__attribute__((target("avx2"))) __m256i low_nibble_classes() {
  return _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B,
                          0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                          0x1B, 0x1B, 0x1B, 0x1A);
}
__attribute__((target("avx2"))) __m256i high_nibble_classes() {
  return _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                          0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                          0x10, 0x10, 0x10, 0x10);
}
// What to add to a character to get its sextet, by its high four bits ("/" shares "+"'s row and is
// moved to its own by one).
__attribute__((target("avx2"))) __m256i sextet_offsets() {
  return _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65, -65, -71,
                          -71, 0, 0, 0, 0, 0, 0, 0, 0);
}

__attribute__((target("avx2"))) bool decode_block(const unsigned char* in, unsigned char* out) {
  const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i nibble_mask = _mm256_set1_epi8(0x0F);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble_mask);
  const __m256i low = _mm256_and_si256(chars, nibble_mask);
  const __m256i classes =
      _mm256_and_si256(_mm256_shuffle_epi8(low_nibble_classes(), low), _mm256_shuffle_epi8(high_nibble_classes(), high));
  if (!_mm256_testz_si256(classes, classes)) return false;

  const __m256i is_slash = _mm256_cmpeq_epi8(chars, _mm256_set1_epi8('/'));
  const __m256i offsets = _mm256_shuffle_epi8(sextet_offsets(), _mm256_add_epi8(is_slash, high));
  const __m256i sextets = _mm256_add_epi8(chars, offsets);
  // Pairs of sextets into 12 bits, pairs of those into 24 bits per group of four.
  const __m256i pairs = _mm256_maddubs_epi16(sextets, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  // Each group's three bytes in order, twelve per lane, then the two lanes' bytes side by side.
  const __m256i ordered = _mm256_shuffle_epi8(
      groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8,
                               14, 13, 12, -1, -1, -1, -1));
  const __m256i packed = _mm256_permutevar8x32_epi32(ordered, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
  return true;
}

__attribute__((target("avx2"))) const unsigned char* decode_blocks(const unsigned char* in,
                                                                   const unsigned char* end,
                                                                   unsigned char*& out) {
  while (end - in >= MIN_REST && decode_block(in, out)) {
    in += BLOCK;
    out += 24;
  }
  return in;
}

}  // namespace

const unsigned char* decode_wide_blocks(const unsigned char* in, const unsigned char* end, unsigned char*& out) {
  static const bool available = __builtin_cpu_supports("avx2");
  return available ? decode_blocks(in, end, out) : in;
}

#else

const unsigned char* decode_wide_blocks(const unsigned char* in, const unsigned char*, unsigned char*&) { return in; }

#endif

}  // namespace kivor
