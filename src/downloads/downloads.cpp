#include "downloads/downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "downloads/base64_wide.hpp"
#include "support/os_error.hpp"
#include "support/text.hpp"

namespace kivor {
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// base64

constexpr unsigned char SKIP = 0x40;  // tab, line feed, carriage return, space
constexpr unsigned char END = 0x41;   // "="
constexpr unsigned char BAD = 0x42;   // everything else outside the alphabet

constexpr std::array<unsigned char, 256> make_sextet_table() {
  std::array<unsigned char, 256> table{};
  table.fill(BAD);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t value = 0; value < alphabet.size(); ++value) {
    table[static_cast<unsigned char>(alphabet[value])] = static_cast<unsigned char>(value);
  }
  for (char blank : {'\t', '\n', '\r', ' '}) table[static_cast<unsigned char>(blank)] = SKIP;
  table['='] = END;
  return table;
}

constexpr std::array<unsigned char, 256> SEXTETS = make_sextet_table();

// For the fast path: the sextet of a character at position 0..3 of a group,
// already shifted to its place in the group's 24 bits. A character outside
// the alphabet sets bits above them, so one comparison checks a whole group.
constexpr std::uint32_t NOT_A_SEXTET = 0xFF000000;

constexpr std::array<std::array<std::uint32_t, 256>, 4> make_group_tables() {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
  for (int position = 0; position < 4; ++position) {
    for (int character = 0; character < 256; ++character) {
      std::uint32_t sextet = SEXTETS[character];
      tables[position][character] = sextet < 64 ? sextet << (18 - 6 * position) : NOT_A_SEXTET;
    }
  }
  return tables;
}

constexpr auto GROUP_TABLES = make_group_tables();

unsigned char* write_group(std::uint32_t bits, unsigned char* out) {
  out[0] = static_cast<unsigned char>(bits >> 16);
  out[1] = static_cast<unsigned char>(bits >> 8);
  out[2] = static_cast<unsigned char>(bits);
  return out + 3;
}

// The fast path writes a group's three bytes with one four-byte store; the
// fourth byte lands where the next group goes, or in the reserve.
unsigned char* store_group(std::uint32_t bits, unsigned char* out) {
  std::uint32_t word = bits << 8;
  if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
  std::memcpy(out, &word, sizeof word);
  return out + 3;
}

// Characters as one little-endian number, the first in the lowest byte.
template <typename Word>
Word load_characters(const unsigned char* in) {
  Word chars;
  std::memcpy(&chars, in, sizeof chars);
  if constexpr (std::endian::native == std::endian::big) chars = std::byteswap(chars);
  return chars;
}

std::uint32_t group_bits(std::uint32_t chars) {
  return GROUP_TABLES[0][chars & 0xFF] | GROUP_TABLES[1][(chars >> 8) & 0xFF] |
         GROUP_TABLES[2][(chars >> 16) & 0xFF] | GROUP_TABLES[3][chars >> 24];
}

// Decodes groups of four alphabet characters until one holds anything else;
// answers where that group starts. Eight groups at a time where the processor
// can, then four, then one.
const unsigned char* decode_whole_groups(const unsigned char* in, const unsigned char* end,
                                         unsigned char*& out) {
  in = decode_wide_blocks(in, end, out);
  while (end - in >= 16) {
    auto low = load_characters<std::uint64_t>(in);
    auto high = load_characters<std::uint64_t>(in + 8);
    std::uint32_t first = group_bits(static_cast<std::uint32_t>(low));
    std::uint32_t second = group_bits(static_cast<std::uint32_t>(low >> 32));
    std::uint32_t third = group_bits(static_cast<std::uint32_t>(high));
    std::uint32_t fourth = group_bits(static_cast<std::uint32_t>(high >> 32));
    if ((first | second | third | fourth) & NOT_A_SEXTET) break;
    out = store_group(fourth, store_group(third, store_group(second, store_group(first, out))));
    in += 16;
  }
  while (end - in >= 4) {
    std::uint32_t bits = group_bits(load_characters<std::uint32_t>(in));
    if (bits & NOT_A_SEXTET) break;
    out = store_group(bits, out);
    in += 4;
  }
  return in;
}

// Decodes into `out`, which has room for (size / 4) * 3 + 3 bytes; answers the
// number of bytes written, or none for a character outside the alphabet.
std::optional<std::size_t> decode_base64_into(std::string_view text, unsigned char* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = in + text.size();
  unsigned char* next = out;
  std::uint32_t bits = 0;
  int sextets = 0;  // in `bits`, of the group being read
  while (in != end) {
    if (sextets == 0) {
      in = decode_whole_groups(in, end, next);
      if (in == end) break;
    }
    unsigned char sextet = SEXTETS[*in++];
    if (sextet == SKIP) continue;
    if (sextet == END) break;
    if (sextet == BAD) return std::nullopt;
    bits = bits << 6 | sextet;
    if (++sextets == 4) {
      next = write_group(bits, next);
      bits = 0;
      sextets = 0;
    }
  }
  // A final group of two or three sextets gives one or two bytes; its spare bits are dropped.
  if (sextets == 2) *next++ = static_cast<unsigned char>(bits >> 4);
  if (sextets == 3) {
    *next++ = static_cast<unsigned char>(bits >> 10);
    *next++ = static_cast<unsigned char>(bits >> 2);
  }
  return static_cast<std::size_t>(next - out);
}

// ---------------------------------------------------------------------------
// Files under the shared temporary directory

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string refusal(const fs::path& folder, std::string_view reason) {
  return "refusing download folder " + path_text(folder) + ": " + std::string(reason);
}

// Another local user may have made the folder, or a symbolic link in its
// place, before the shell did: only a real folder of our own is used.
std::expected<UniqueFd, std::string> open_download_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    int error = errno;
    struct stat link_status {};
    if (::lstat(folder.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
      return std::unexpected(refusal(folder, "it is a symbolic link"));
    }
    if (error == ENOTDIR) return std::unexpected(refusal(folder, "it is not a folder"));
    return std::unexpected(os_error_text(error));
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(os_error_text(errno));
  if (status.st_uid != ::geteuid()) return std::unexpected(refusal(folder, "it belongs to another user"));
  return fd;
}

// Opens a file in a download folder without following a symbolic link at its name.
std::expected<UniqueFd, std::string> open_download_file(const fs::path& path, int flags) {
  auto folder = open_download_folder(path.parent_path());
  if (!folder) return std::unexpected(folder.error());
  UniqueFd file(::openat(folder->get(), path.filename().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return std::unexpected(os_error_text(errno));
  return file;
}

std::expected<void, std::string> make_download_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  if (error) return std::unexpected(error_code_text(error));
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
  return {};
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// The new, empty file of a download: `filename` cleaned, in the folder
// `folder_name` of the temporary directory.
std::expected<fs::path, std::string> create_download_file(std::string_view folder_name, std::string_view filename) {
  auto name = sanitize_installer_name(filename);
  if (!name) return std::unexpected(name.error());
  fs::path folder = temporary_directory() / folder_name;
  if (auto made = make_download_folder(folder); !made) return std::unexpected(made.error());
  fs::path path = folder / *name;
  auto file = open_download_file(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!file) return std::unexpected(file.error());
  return path;
}

// Under the slot's mutex.
void point_slot_at(DownloadSlot& slot, const fs::path& path, std::optional<std::uint64_t> total) {
  slot.path = path;
  slot.total = total.value_or(0);
  slot.received = 0;
}

// Under the slot's mutex.
std::expected<DownloadCounts, std::string> append_to_slot(DownloadSlot& slot, std::string_view bytes) {
  if (!slot.path) return std::unexpected("no download in progress");
  auto file = open_download_file(*slot.path, O_WRONLY | O_APPEND);
  if (!file) return std::unexpected(file.error());
  if (auto written = write_all(file->get(), bytes); !written) return std::unexpected(written.error());
  slot.received += bytes.size();
  return DownloadCounts{slot.received, slot.total};
}

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

fs::path temporary_directory() {
  const char* value = std::getenv("TMPDIR");
  return value && *value ? fs::path(value) : fs::path("/tmp");
}

std::expected<std::string, std::string> sanitize_installer_name(std::string_view filename) {
  std::size_t last_separator = filename.find_last_of("/\\");
  if (last_separator != std::string_view::npos) filename.remove_prefix(last_separator + 1);

  std::string name;
  std::copy_if(filename.begin(), filename.end(), std::back_inserter(name), is_name_character);
  std::size_t first = name.find_first_not_of('.');
  if (first == std::string::npos) return std::unexpected("bad installer name");
  name = name.substr(first, name.find_last_not_of('.') - first + 1);

  if (name.size() > 128) return std::unexpected("bad installer name");
  std::string lower = ascii_lower(name);
  bool accepted = std::ranges::any_of(INSTALLER_SUFFIXES,
                                      [&](std::string_view suffix) { return lower.ends_with(suffix); });
  if (!accepted) return std::unexpected("unsupported installer kind");
  return name;
}

std::expected<std::string, std::string> decode_chunk_base64(std::string_view text) {
  std::string bytes;
  bool bad = false;
  bytes.resize_and_overwrite(text.size() / 4 * 3 + 3, [&](char* buffer, std::size_t) {
    auto written = decode_base64_into(text, reinterpret_cast<unsigned char*>(buffer));
    bad = !written;
    return written.value_or(0);
  });
  if (bad) return std::unexpected("bad base64");
  return bytes;
}

std::expected<std::string, std::string> begin_download(DownloadSlot& slot, std::string_view folder_name,
                                                       std::string_view filename,
                                                       std::optional<std::uint64_t> total) {
  auto path = create_download_file(folder_name, filename);
  if (!path) return std::unexpected(path.error());
  std::lock_guard lock(slot.mutex);
  point_slot_at(slot, *path, total);
  return path_text(*path);
}

std::expected<void, std::string> check_solvak_caller(const SolvakSlot& slot, const SolvakCaller& caller,
                                                     bool closed_owner_gives_up) {
  if (!slot.path || slot.owner == caller.window) return {};
  if (closed_owner_gives_up && !caller.is_open(slot.owner)) return {};
  return std::unexpected(std::string(OTHER_WINDOWS_DOWNLOAD));
}

std::expected<std::string, std::string> begin_solvak_download(SolvakSlot& slot, const SolvakCaller& caller,
                                                              std::string_view filename,
                                                              std::optional<std::uint64_t> total) {
  // Checked before the file is made: another window's file of the same name is not to be truncated.
  // Begins and the other catalogue commands all run on the GUI thread, so nothing comes in between.
  {
    std::lock_guard lock(slot.mutex);
    if (auto allowed = check_solvak_caller(slot, caller, true); !allowed) return std::unexpected(allowed.error());
  }
  auto path = create_download_file(SOLVAK_FOLDER, filename);
  if (!path) return std::unexpected(path.error());
  std::lock_guard lock(slot.mutex);
  point_slot_at(slot, *path, total);
  slot.owner = caller.window;
  return path_text(*path);
}

std::expected<DownloadCounts, std::string> append_download_chunk(DownloadSlot& slot, std::string_view chunk) {
  auto bytes = decode_chunk_base64(chunk);
  if (!bytes) return std::unexpected(bytes.error());
  std::lock_guard lock(slot.mutex);
  return append_to_slot(slot, *bytes);
}

std::expected<DownloadCounts, std::string> append_solvak_chunk(SolvakSlot& slot, const SolvakCaller& caller,
                                                               std::string_view chunk) {
  auto bytes = decode_chunk_base64(chunk);
  if (!bytes) return std::unexpected(bytes.error());
  std::lock_guard lock(slot.mutex);
  if (auto allowed = check_solvak_caller(slot, caller, false); !allowed) return std::unexpected(allowed.error());
  return append_to_slot(slot, *bytes);
}

std::expected<void, std::string> cancel_solvak_download(SolvakSlot& slot, const SolvakCaller& caller) {
  std::lock_guard lock(slot.mutex);
  if (auto allowed = check_solvak_caller(slot, caller, true); !allowed) return std::unexpected(allowed.error());
  if (auto path = std::exchange(slot.path, std::nullopt)) {
    std::error_code ignored;
    fs::remove(*path, ignored);
  }
  slot.total = 0;
  slot.received = 0;
  return {};
}

DownloadCheck check_download_complete(const fs::path& path, std::uint64_t total, std::uint64_t received) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return DownloadCheck::incomplete;
  auto length = static_cast<std::uint64_t>(status.st_size);
  if (length == 0 || length != received) return DownloadCheck::incomplete;
  if (total != 0 && total != received) return DownloadCheck::size_mismatch;
  return DownloadCheck::complete;
}

UpdateProgress make_update_progress(DownloadCounts counts) {
  std::int32_t percent = -1;
  if (counts.total != 0) {
    double exact = static_cast<double>(counts.received) / static_cast<double>(counts.total) * 100.0;
    percent = static_cast<std::int32_t>(std::min(std::round(exact), 100.0));
  }
  return {counts.received, counts.total, percent};
}

std::string update_progress_json(const UpdateProgress& progress) {
  return "{\"received\":" + std::to_string(progress.received) +
         ",\"total\":" + std::to_string(progress.total) + ",\"percent\":" + std::to_string(progress.percent) +
         "}";
}

}  // namespace kivor
