// Host parsing: domains, IPv4 and IPv6 addresses and opaque hosts, each returned serialized.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace casement::url_detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

// The host parser. `is_opaque` is set for URLs whose scheme is not special.
[[nodiscard]] std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

[[nodiscard]] std::optional<std::string> parse_opaque_host(std::string_view input);
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string_view domain);
[[nodiscard]] bool ends_in_a_number(std::string_view input);
[[nodiscard]] std::optional<std::uint32_t> parse_ipv4_address(std::string_view input);
[[nodiscard]] std::optional<Ipv6Address> parse_ipv6_address(std::string_view input);
[[nodiscard]] std::string serialize_ipv4_address(std::uint32_t address);
[[nodiscard]] std::string serialize_ipv6_address(const Ipv6Address& address);

}  // namespace casement::url_detail
