// Decoding speed of one download chunk: the GUI thread decodes every chunk
// that a page sends, up to a little over 2 MiB of data each.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "downloads/downloads.hpp"

namespace {

constexpr std::size_t CHUNK_BYTES = 2 * 1024 * 1024;

// Encodes whole groups of three bytes only and writes no padding: of 2097152 bytes the last two
// are left out. A nonzero line_length must be a multiple of 4, or line ends would not fall after
// whole groups.
std::string encode(const std::string& bytes, std::size_t line_length) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve(bytes.size() / 3 * 4 + bytes.size() / 32 + 4);
  for (std::size_t at = 0; at + 3 <= bytes.size(); at += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16 |
                          static_cast<unsigned char>(bytes[at + 1]) << 8 |
                          static_cast<unsigned char>(bytes[at + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(group >> shift) & 63];
    // With 76, the first break comes at size 76 (77 % 77 is 0) and the next at 153, since the
    // first newline counts too.
    if (line_length && (text.size() + 1) % (line_length + 1) == 0) text += '\n';
  }
  return text;
}

// The fixed seed gives both variants and repeated runs the same bytes.
std::string random_bytes(std::size_t size) {
  std::mt19937_64 random(42);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

void decode_chunk(benchmark::State& state, std::size_t line_length) {
  // Built before the timed loop, so encoding is not measured.
  const std::string text = encode(random_bytes(CHUNK_BYTES), line_length);
  std::size_t decoded = 0;
  for (auto _ : state) {
    auto bytes = kivor::decode_chunk_base64(text);
    benchmark::DoNotOptimize(bytes);
    decoded += bytes->size();
  }
  // Counts decoded bytes, not text length, so the rates with and without line breaks compare
  // directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(decoded));
}

BENCHMARK_CAPTURE(decode_chunk, plain, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode_chunk, lines_of_76, 76)->Unit(benchmark::kMicrosecond);

}  // namespace
