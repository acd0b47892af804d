#include "velmora/net/signed_out_marker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "text.hpp"
#include "velmora/unix_time.hpp"

namespace velmora {

namespace {

constexpr const char* kMarkerName = "signed-out-at";

// The directory may sit in a shared temporary folder: a symbolic link or a pipe
// planted under the marker's name is neither followed nor waited on.
constexpr int kNoSurprises = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

std::optional<std::string> read_marker_text(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | kNoSurprises);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    text.emplace();
    char chunk[256];
    ssize_t count;
    while ((count = ::read(fd, chunk, sizeof chunk)) > 0)
      text->append(chunk, static_cast<std::size_t>(count));
    if (count < 0) text.reset();
  }
  ::close(fd);
  return text;
}

// An optional sign, then decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> parse_marker_value(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::int64_t read_signed_out_at(const std::filesystem::path& signin_dir) {
  const auto text = read_marker_text(signin_dir / kMarkerName);
  if (!text || !detail::is_valid_utf8(*text)) return 0;
  return parse_marker_value(detail::trim_white_space(*text)).value_or(0);
}

void write_signed_out_at(const std::filesystem::path& signin_dir) {
  std::error_code ignored;
  std::filesystem::create_directories(signin_dir, ignored);

  // Wraps in two's complement at the top of the range, where the clock then wins.
  const auto next = static_cast<std::int64_t>(static_cast<std::uint64_t>(read_signed_out_at(signin_dir)) + 1);
  const std::string line = std::to_string(std::max(now_unix_ms(), next)) + "\n";

  const std::filesystem::path path = signin_dir / kMarkerName;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kNoSurprises, 0666);
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace velmora
