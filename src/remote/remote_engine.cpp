#include "remote/remote_engine.hpp"

#include <system_error>

#include "kivor/settings.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace kivor {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view RD_SERVICE_UNIT = "kivor-remote-desktop.service";
constexpr std::string_view RD_INFO_OPTION = "--kivor-info";
constexpr std::string_view RD_NEW_PASSWORD_OPTION = "--kivor-new-password";
constexpr std::string_view RD_PASSWORD_OPTION = "--password";

constexpr std::string_view NOT_REMOTE_DESKTOP_APP = "not the remote-desktop app";
constexpr std::string_view BAD_PASSWORD = "bad password";

constexpr std::size_t PASSWORD_MIN_CHARACTERS = 8;
constexpr std::size_t PASSWORD_MAX_BYTES = 128;
constexpr std::string_view PASSWORD_FORBIDDEN_CHARACTERS = "\"'";

std::unexpected<std::string> refusal(std::string_view text) { return std::unexpected(std::string(text)); }

std::unexpected<std::string> gate_closed() { return refusal(NOT_REMOTE_DESKTOP_APP); }

bool begins_with_brace_after_space(std::string_view line) {
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t start = at;
    if (!is_unicode_white_space(next_code_point(line, at))) return line[start] == '{';
  }
  return false;
}

// The first line that begins with "{" past its leading white space, or "{}";
// engines may print a banner before it.
std::string_view information_line(std::string_view output) {
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (begins_with_brace_after_space(line)) return line;
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return "{}";
}

// Runs a child with the shell's environment, folder and streams and waits for
// it, however long it takes; its exit status does not matter.
std::expected<void, std::string> run_and_wait(const std::string& program,
                                              const std::vector<std::string>& arguments) {
  auto pid = start_process(program, arguments);
  if (!pid) return std::unexpected(pid.error());
  if (auto exit_code = wait_for_process(*pid); !exit_code) return std::unexpected(exit_code.error());
  return {};
}

}  // namespace

bool is_remote_desktop_build() { return is_remote_desktop_panel(DEFAULT_PANEL_URL); }

RdSetup shell_rd_setup() { return {is_remote_desktop_build(), rd_engine_locations()}; }

std::vector<fs::path> rd_engine_locations() {
  std::vector<fs::path> locations;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error && program.has_parent_path()) {
    locations.push_back(program.parent_path() / "engine" / RD_ENGINE_FILE_NAME);
  }
  locations.push_back(fs::path("/opt/kivor-remote-desktop") / RD_ENGINE_FILE_NAME);
  locations.push_back(fs::path("/usr/bin") / RD_ENGINE_FILE_NAME);
  return locations;
}

std::optional<fs::path> find_rd_engine(const std::vector<fs::path>& locations) {
  for (const fs::path& location : locations) {
    std::error_code error;
    if (fs::is_regular_file(location, error)) return location;
  }
  return std::nullopt;
}

std::string engine_not_installed() { return "engine not installed"; }

std::expected<std::string, std::string> run_rd_engine(const fs::path& engine, std::string_view option) {
  auto run = run_capturing_output(engine.native(), {std::string(option)}, ChildStream::null_device,
                                  {{"APPDIR", engine.parent_path().native()}});
  if (!run) return std::unexpected(run.error());
  return std::string(trim_unicode_space(repair_utf8(run->standard_output)));
}

nlohmann::json engine_info_from_output(std::string_view output) {
  nlohmann::json info = nlohmann::json::parse(information_line(output), nullptr, /*allow_exceptions=*/false);
  if (!info.is_object()) info = nlohmann::json::object();
  info["installed"] = true;
  const auto service = info.find("service");
  const bool service_on = service != info.end() && service->is_boolean() && service->get<bool>();
  if (!service_on) info["id"] = nullptr;
  return info;
}

bool is_acceptable_rd_password(std::string_view password) {
  if (password.size() > PASSWORD_MAX_BYTES) return false;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < password.size(); ++characters) next_code_point(password, at);
  if (characters < PASSWORD_MIN_CHARACTERS) return false;
  return password.find_first_of(PASSWORD_FORBIDDEN_CHARACTERS) == std::string_view::npos;
}

std::expected<nlohmann::json, std::string> kivor_rd_info(const RdSetup& setup) {
  if (!setup.remote_desktop_build) return gate_closed();
  auto engine = find_rd_engine(setup.engine_locations);
  if (!engine) return nlohmann::json{{"installed", false}};
  auto output = run_rd_engine(*engine, RD_INFO_OPTION);
  if (!output) return std::unexpected(output.error());
  return engine_info_from_output(*output);
}

// The engine offers no other way to take the password than its argument
// vector, which other local users can read while it runs; it is never logged.
std::expected<void, std::string> kivor_rd_set_password(const RdSetup& setup, const std::string& password) {
  if (!setup.remote_desktop_build) return gate_closed();
  if (!is_acceptable_rd_password(password)) return refusal(BAD_PASSWORD);
  auto engine = find_rd_engine(setup.engine_locations);
  if (!engine) return std::unexpected(engine_not_installed());
  return run_and_wait("pkexec", {engine->native(), std::string(RD_PASSWORD_OPTION), password});
}

std::expected<void, std::string> kivor_rd_new_password(const RdSetup& setup) {
  if (!setup.remote_desktop_build) return gate_closed();
  auto engine = find_rd_engine(setup.engine_locations);
  if (!engine) return std::unexpected(engine_not_installed());
  auto output = run_rd_engine(*engine, RD_NEW_PASSWORD_OPTION);
  if (!output) return std::unexpected(output.error());
  return {};
}

std::expected<void, std::string> kivor_rd_start(const RdSetup& setup) {
  if (!setup.remote_desktop_build) return gate_closed();
  return run_and_wait("systemctl", {"--user", "start", std::string(RD_SERVICE_UNIT)});
}

}  // namespace kivor
