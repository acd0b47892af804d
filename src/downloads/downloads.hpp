// Downloads that a page streams into the shell in base64 chunks, one slot per
// kind of download, each written to a file under the temporary directory.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kivor {

// One download in progress. Read and changed only under `mutex`.
struct DownloadSlot {
  std::optional<std::filesystem::path> path;  // none: no download in progress
  std::uint64_t total = 0;                    // declared size; 0 when none was declared
  std::uint64_t received = 0;
  std::mutex mutex;
};

// The framework keeps one managed value per type, so the two slots are types of their own.
struct UpdateSlot : DownloadSlot {};

// The catalogue's one download belongs to the window that began it: until it
// is installed or cancelled, the other windows' begins, chunks, cancels and
// installs are refused with OTHER_WINDOWS_DOWNLOAD and leave it intact. A
// window that has closed gives its download up to the next begin or cancel.
struct SolvakSlot : DownloadSlot {
  std::string owner;  // the label of the window that began `path`
};

inline constexpr std::string_view OTHER_WINDOWS_DOWNLOAD = "another window's catalogue download is in progress";

// The window that calls a catalogue download command.
struct SolvakCaller {
  std::string_view window;                               // its label
  std::function<bool(std::string_view label)> is_open;  // whether a window of that label is open
};

// Under the slot's mutex: the refusal of `caller`, when the download in
// progress is another window's (and that window is still open, where a closed
// one's may be given up).
[[nodiscard]] std::expected<void, std::string> check_solvak_caller(const SolvakSlot& slot,
                                                                   const SolvakCaller& caller,
                                                                   bool closed_owner_gives_up);

inline constexpr std::string_view UPDATE_FOLDER = "kivor-update";
inline constexpr std::string_view SOLVAK_FOLDER = "kivor-solvak";

// Compared with the ASCII-lower-cased name, in this order.
inline constexpr std::array<std::string_view, 4> INSTALLER_SUFFIXES = {".exe", ".msi", ".appimage", ".deb"};

// $TMPDIR when it is set and not empty, else "/tmp".
[[nodiscard]] std::filesystem::path temporary_directory();

// The file name that a download gets: the last path component of `filename`,
// cut down to ASCII letters, digits, "-", "." and "_", with no "." at either end.
// Fails with "bad installer name" or "unsupported installer kind".
[[nodiscard]] std::expected<std::string, std::string> sanitize_installer_name(std::string_view filename);

// Standard base64; tab, line feed, carriage return and space are skipped, the
// first "=" ends the text, any other character fails with "bad base64".
[[nodiscard]] std::expected<std::string, std::string> decode_chunk_base64(std::string_view text);

// Creates (or truncates) the download file `filename` in the folder `folder_name`
// of the temporary directory and points the slot at it with fresh counts.
// Answers the file's path as text.
[[nodiscard]] std::expected<std::string, std::string> begin_download(DownloadSlot& slot,
                                                                     std::string_view folder_name,
                                                                     std::string_view filename,
                                                                     std::optional<std::uint64_t> total);

// begin_download on the catalogue slot for `caller`, who then owns the download.
[[nodiscard]] std::expected<std::string, std::string> begin_solvak_download(SolvakSlot& slot,
                                                                            const SolvakCaller& caller,
                                                                            std::string_view filename,
                                                                            std::optional<std::uint64_t> total);

struct DownloadCounts {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
};

// Decodes one chunk and appends it to the slot's file.
[[nodiscard]] std::expected<DownloadCounts, std::string> append_download_chunk(DownloadSlot& slot,
                                                                               std::string_view chunk);
// The same on the catalogue slot, for the window that owns its download only.
[[nodiscard]] std::expected<DownloadCounts, std::string> append_solvak_chunk(SolvakSlot& slot,
                                                                             const SolvakCaller& caller,
                                                                             std::string_view chunk);

// The body of kivor_solvak_cancel: forgets the caller's download and removes its file.
[[nodiscard]] std::expected<void, std::string> cancel_solvak_download(SolvakSlot& slot, const SolvakCaller& caller);

enum class DownloadCheck { complete, incomplete, size_mismatch };

// Run on values copied out of a slot, after its mutex is released.
[[nodiscard]] DownloadCheck check_download_complete(const std::filesystem::path& path, std::uint64_t total,
                                                    std::uint64_t received);

// The payload of the event kivor://update-progress.
struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  std::int32_t percent = -1;
};

inline constexpr std::string_view UPDATE_PROGRESS_EVENT = "kivor://update-progress";

// percent: received / total in whole per cent, halves rounded away from zero,
// at most 100; -1 without a declared total.
[[nodiscard]] UpdateProgress make_update_progress(DownloadCounts counts);

// {"received":R,"total":T,"percent":P}, keys in that order, no white space.
[[nodiscard]] std::string update_progress_json(const UpdateProgress& progress);

}  // namespace kivor
