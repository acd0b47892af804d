#include "call_payload.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace casement::detail {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where a JSON string's content ends if it needs no decoding: the offset of the first quote,
// backslash, control character or non-ASCII byte. Sixteen bytes a step: a download chunk is megabytes.
std::size_t end_of_plain_string(std::string_view text) {
  using Block = signed char __attribute__((vector_size(16)));
  std::size_t at = 0;
  for (; at + sizeof(Block) <= text.size(); at += sizeof(Block)) {
    Block block;
    std::memcpy(&block, text.data() + at, sizeof block);
    // Signed: bytes from 0x80 up are negative, below 0x20 like the control characters.
    const Block special = (block < 0x20) | (block == '"') | (block == '\\');
    std::uint64_t halves[2];
    std::memcpy(halves, &special, sizeof halves);
    if (halves[0] | halves[1]) break;
  }
  for (; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return at;
  }
  return at;
}

// Downloads come as {"data": "<megabytes of base64>"}, which nlohmann's lexer reads a byte at a
// time (about 100 MB/s). An object of plain strings with distinct keys is built here in one pass,
// its longest value taking over the body's buffer; any other text answers none and goes to
// nlohmann, which gives the same value for these objects.
std::optional<nlohmann::json> parse_plain_string_object(std::string& body) {
  std::string_view text = body;
  auto take = [&](char expected) {
    while (!text.empty() && is_json_space(text.front())) text.remove_prefix(1);
    if (text.empty() || text.front() != expected) return false;
    text.remove_prefix(1);
    return true;
  };
  auto plain_string = [&]() -> std::optional<std::string_view> {
    if (!take('"')) return std::nullopt;
    const auto end = end_of_plain_string(text);
    if (end == text.size() || text[end] != '"') return std::nullopt;
    const auto content = text.substr(0, end);
    text.remove_prefix(end + 1);
    return content;
  };
  std::vector<std::pair<std::string_view, std::string_view>> members;
  if (!take('{')) return std::nullopt;
  do {
    const auto key = plain_string();
    if (!key || !take(':')) return std::nullopt;
    const auto value = plain_string();
    if (!value) return std::nullopt;
    members.emplace_back(*key, *value);
  } while (take(','));
  if (!take('}')) return std::nullopt;
  while (!text.empty() && is_json_space(text.front())) text.remove_prefix(1);
  if (!text.empty()) return std::nullopt;

  auto object = nlohmann::json::object();
  const auto longest = std::ranges::max_element(members, {}, [](const auto& member) { return member.second.size(); });
  for (auto member = members.begin(); member != members.end(); ++member) {
    if (member == longest) continue;
    if (!object.emplace(std::string(member->first), std::string(member->second)).second) return std::nullopt;
  }
  std::string longest_key(longest->first);
  if (object.contains(longest_key)) return std::nullopt;
  const auto value_at = static_cast<std::size_t>(longest->second.data() - body.data());
  const auto value_length = longest->second.size();
  body.erase(0, value_at);
  body.resize(value_length);
  object.emplace(std::move(longest_key), std::move(body));
  return object;
}

}  // namespace

std::expected<Payload, std::string> parse_call_payload(std::string body, bool raw_bytes) {
  if (raw_bytes) return RawBytes{std::vector<std::uint8_t>(body.begin(), body.end())};
  if (body.empty()) return nlohmann::json(nullptr);
  if (auto plain = parse_plain_string_object(body)) return std::move(*plain);
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded()) return std::unexpected("the call's arguments are not JSON");
  return value;
}

}  // namespace casement::detail
