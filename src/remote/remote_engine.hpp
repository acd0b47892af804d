// Control of the companion remote-desktop engine: finding it, reading its
// information, setting or renewing its password and starting its user service.
// Only the remote-desktop panel's build of the shell does any of it.
#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivor {

inline constexpr std::string_view REMOTE_DESKTOP_PANEL_PATH = "/app/remote-desktop";
inline constexpr std::string_view RD_ENGINE_FILE_NAME = "kivorremotedesktop";

// Whether a panel address is the remote-desktop panel's: a plain substring test.
[[nodiscard]] constexpr bool is_remote_desktop_panel(std::string_view panel_url) {
  return panel_url.find(REMOTE_DESKTOP_PANEL_PATH) != std::string_view::npos;
}

// The gate of every engine command. It looks at the compiled-in
// DEFAULT_PANEL_URL only, so that no start address can open it.
[[nodiscard]] bool is_remote_desktop_build();

// What the engine commands work with. The shell's own comes from
// shell_rd_setup(); tests give their own.
struct RdSetup {
  bool remote_desktop_build;
  std::vector<std::filesystem::path> engine_locations;  // tried in this order
};

// The gate of this build and the engine's places: beside the running program
// in "engine/", then under /opt, then /usr/bin.
[[nodiscard]] RdSetup shell_rd_setup();
[[nodiscard]] std::vector<std::filesystem::path> rd_engine_locations();

// The first of `locations` that is a regular file, symbolic links followed.
[[nodiscard]] std::optional<std::filesystem::path> find_rd_engine(
    const std::vector<std::filesystem::path>& locations);

[[nodiscard]] std::string engine_not_installed();

// Runs the engine with `option` as its only argument, standard input on the
// null device and APPDIR set to the engine's folder, and waits however long it
// takes. Answers its standard output as text (invalid UTF-8 replaced), trimmed
// of white space; its standard error and exit status are not looked at.
[[nodiscard]] std::expected<std::string, std::string> run_rd_engine(const std::filesystem::path& engine,
                                                                    std::string_view option);

// EngineInfo from what the engine printed: the first line that begins with
// "{" (after white space) read as JSON, an empty object when there is none or
// it does not read; then `installed` true and `id` null unless `service` is true.
[[nodiscard]] nlohmann::json engine_info_from_output(std::string_view output);

// At least 8 characters, at most 128 bytes, no double quote, no apostrophe.
[[nodiscard]] bool is_acceptable_rd_password(std::string_view password);

// The command bodies.
[[nodiscard]] std::expected<nlohmann::json, std::string> kivor_rd_info(const RdSetup& setup);
[[nodiscard]] std::expected<void, std::string> kivor_rd_set_password(const RdSetup& setup,
                                                                     const std::string& password);
[[nodiscard]] std::expected<void, std::string> kivor_rd_new_password(const RdSetup& setup);
[[nodiscard]] std::expected<void, std::string> kivor_rd_start(const RdSetup& setup);

}  // namespace kivor
