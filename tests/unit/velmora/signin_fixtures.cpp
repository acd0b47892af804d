/*
 * Runs the sign-in tests against real helper processes: a private D-Bus daemon, a keyring daemon
 * on that bus and a Python HTTPS server. Each wrapper starts its child and then waits for a sign
 * of readiness, either a printed line or a call that succeeds. The API server and the tests
 * exchange data through files: answer writes the replies, and take_requests collects the requests
 * recorded in the same directory.
 */
#include "signin_fixtures.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "velmora/net/keyring_store.hpp"

namespace velmora_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

ChildCommand bus_daemon_command() {
  // The daemon must stay in the foreground to remain our child, and it prints its address on
  // descriptor 1, the captured output.
  ChildCommand command{{"dbus-daemon", "--config-file=" KIVOR_FIXTURES_DIR "/signin_test_bus.conf",
                        "--nofork", "--print-address=1"}};
  command.capture_output = true;
  return command;
}

ChildCommand api_server_command(const fs::path& dir) {
  ChildCommand command{{"python3", KIVOR_FIXTURES_DIR "/signin_api_server.py", "--dir", dir.string()}};
  command.capture_output = true;
  return command;
}

// Splits a recorded request at the first blank line, which must be present; every header line
// needs a colon and a space.
RecordedRequest parse_request(const std::string& raw) {
  RecordedRequest request;
  const auto head_end = raw.find("\r\n\r\n");
  request.body = raw.substr(head_end + 4);
  std::string_view head(raw.data(), head_end);
  for (bool first = true; !head.empty(); first = false) {
    // The last head line has no line end of its own, so both limits are clamped. For "Host: h" the
    // search finds nothing, the line is all 7 characters and the head becomes empty, which ends
    // the loop.
    const auto line_end = std::min(head.find("\r\n"), head.size());
    const std::string_view line = head.substr(0, line_end);
    head.remove_prefix(std::min(line_end + 2, head.size()));
    if (first) {
      request.request_line = line;
      continue;
    }
    const auto colon = line.find(": ");
    request.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return request;
}

}  // namespace

PrivateBus::PrivateBus() : daemon_(bus_daemon_command()) {
  // Lines before the address are skipped. If the output ends first, address_ keeps its initial
  // value.
  while (auto line = daemon_.read_line()) {
    if (line->starts_with("unix:")) {
      address_ = *line;
      break;
    }
  }
}

PrivateKeyring::PrivateKeyring() : bus_(std::make_unique<PrivateBus>()) {
  for (const char* folder : {"home", "runtime", "data", "config", "cache"}) {
    fs::create_directory(folders_.path() / folder);
  }
  // A runtime directory has to be accessible to its owner alone, and create_directory follows the
  // umask.
  fs::permissions(folders_.path() / "runtime", fs::perms::owner_all);
  ChildCommand command{{"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                       environment_with({{"HOME", folder("home")},
                                         {"XDG_RUNTIME_DIR", folder("runtime")},
                                         {"XDG_DATA_HOME", folder("data")},
                                         {"XDG_CONFIG_HOME", folder("config")},
                                         {"XDG_CACHE_HOME", folder("cache")},
                                         {"GNOME_KEYRING_CONTROL", std::nullopt},
                                         {"DBUS_SESSION_BUS_ADDRESS", bus_->address()}})};
  command.pipe_stdin = true;
  keyring_ = std::make_unique<ChildProcess>(command);
  keyring_->write_stdin("kivor-test");
  // With --unlock the daemon reads the password from its input up to the end, so the pipe has to
  // be closed.
  keyring_->close_stdin();
}

// Drops the keyring process before any member is destroyed, so the bus is still there while it
// goes.
PrivateKeyring::~PrivateKeyring() { keyring_.reset(); }

bool PrivateKeyring::wait_ready() const {
  // Up to 200 tries, 50ms apart: at least ten seconds before giving up. A successful call is not
  // enough, since the default alias may not point to a collection yet.
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto alias = call_secret_service(bus_address(), "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias",
                                           {"default"});
    if (alias.exit_code == 0 && alias.output.find("/collection/") != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::string PrivateKeyring::folder(const char* name) const { return (folders_.path() / name).string(); }

PrivateSecretService& PrivateSecretService::get() {
  static PrivateSecretService service;
  return service;
}

PrivateSecretService::PrivateSecretService() {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring_.bus_address().c_str(), 1);
  // Comes after the bus address is set, so that the reads below go to the private keyring and not
  // to the user's own.
  const velmora::SigninContext context = velmora::new_signin_context(signin_dir_.path());
  for (int attempt = 0; attempt < 200 && !ready_; ++attempt) {
    ready_ = velmora::read_shared_record(context).has_value();
    if (!ready_) std::this_thread::sleep_for(50ms);
  }
}

// Runs before keyring_ itself is destroyed, so keep_bus takes effect ahead of the keyring's own
// destructor.
PrivateSecretService::~PrivateSecretService() { keyring_.keep_bus(); }

ChildResult call_secret_service(const std::string& bus_address, const std::string& object_path,
                                const std::string& method, const std::vector<std::string>& arguments) {
  ChildCommand command{{"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                        object_path, "--method", method},
                       environment_with({{"DBUS_SESSION_BUS_ADDRESS", bus_address}})};
  command.argv.insert(command.argv.end(), arguments.begin(), arguments.end());
  command.capture_output = true;
  return run_to_end(std::move(command));
}

// Matches the name with its exact case and returns the first hit; none tells a missing header from
// an empty one.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [header_name, value] : headers) {
    if (header_name == name) return value;
  }
  return std::nullopt;
}

SigninApiServer::SigninApiServer() : process_(api_server_command(dir_.path())) {
  const auto ready = process_.read_line();
  if (ready && ready->starts_with("ready ")) origin_ = "https://127.0.0.1:" + ready->substr(6);
}

velmora::HttpClientSettings SigninApiServer::client_settings() const {
  return velmora::HttpClientSettings{.origin = origin_, .ca_file = certificate()};
}

void SigninApiServer::answer(const nlohmann::json& replies) const {
  // Written under another name and then renamed in the same directory, so the server never sees a
  // half-written file. Each call replaces the whole earlier set.
  write_file(dir_.path() / "replies.json.part", replies.dump());
  fs::rename(dir_.path() / "replies.json.part", dir_.path() / "replies.json");
}

std::vector<RecordedRequest> SigninApiServer::take_requests() const {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "requests")) {
    if (entry.path().extension() == ".bin") files.push_back(entry.path());
  }
  // Directory order is unspecified, while tests index into the result, so the files are sorted by
  // name.
  std::ranges::sort(files);
  std::vector<RecordedRequest> requests;
  for (const auto& file : files) {
    requests.push_back(parse_request(read_file(file)));
    // Removing each file means that the next call returns only newer requests.
    fs::remove(file);
  }
  return requests;
}

nlohmann::json reply(int status, std::string body, double head_delay, double body_delay) {
  return {{"status", status},
          {"headers", {{"Content-Type", "application/json"}}},  // an object: name to value
          {"body", std::move(body)},
          {"head_delay", head_delay},
          {"body_delay", body_delay}};
}

}  // namespace velmora_test
