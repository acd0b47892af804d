#include "call_payload.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace casement::detail {

namespace {

using Block = signed char __attribute__((vector_size(16)));

Block load_block(const char* at) {
  Block block;
  std::memcpy(&block, at, sizeof block);
  return block;
}

bool any_non_ascii(Block block) {
  const Block high = block < 0;  // signed: the bytes from 0x80 up
  std::uint64_t halves[2];
  std::memcpy(halves, &high, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Four blocks of sixteen bytes a step: a download chunk is megabytes of ASCII.
std::size_t ascii_prefix_length(std::string_view text) {
  constexpr std::size_t STEP = 4 * sizeof(Block);
  const char* data = text.data();
  std::size_t at = 0;
  while (at + STEP <= text.size() &&
         !any_non_ascii(load_block(data + at) | load_block(data + at + 16) | load_block(data + at + 32) |
                        load_block(data + at + 48))) {
    at += STEP;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

}  // namespace

// The page's text is UTF-8 already; this guards against a body that something else made.
// NUL is a character like any other here, which GLib's check does not allow.
bool is_utf8_text(std::string_view text) {
  text.remove_prefix(ascii_prefix_length(text));
  while (!text.empty()) {
    const auto nul = std::min(text.find('\0'), text.size());
    if (!g_utf8_validate_len(text.data(), static_cast<gssize>(nul), nullptr)) return false;
    text.remove_prefix(std::min(nul + 1, text.size()));
  }
  return true;
}

std::expected<Payload, std::string> parse_call_payload(std::string body, const CallBodyForm& form) {
  if (form.raw_bytes) return RawBytes{std::vector<std::uint8_t>(body.begin(), body.end())};
  if (form.sole_text_member) {
    if (!is_utf8_text(body)) return std::unexpected("the call's arguments are not UTF-8 text");
    auto object = nlohmann::json::object();
    object.emplace(*form.sole_text_member, std::move(body));  // moved: a chunk is megabytes
    return object;
  }
  if (body.empty()) return nlohmann::json(nullptr);
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) return std::unexpected("the call's arguments are not JSON");
  return value;
}

}  // namespace casement::detail
