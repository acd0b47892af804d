// The real parts that the sign-in tests run against: a gnome-keyring on a private
// session bus, and a local HTTPS stand-in for the platform's sign-in API
// (tests/fixtures/signin_api_server.py) with a throwaway certificate.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_support.hpp"
#include "velmora/net/http_client.hpp"

namespace velmora_test {

// A session bus of its own, on which nothing is started on demand.
class PrivateBus {
 public:
  PrivateBus();
  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  ChildProcess daemon_;
  std::string address_;
};

// gnome-keyring on a private bus, with its login keyring made and unlocked with a
// throwaway password in a HOME of its own; for child processes given its bus.
class PrivateKeyring {
 public:
  PrivateKeyring();
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  [[nodiscard]] const std::string& bus_address() const { return bus_->address(); }
  // Whether its default collection answers on the bus, waited for a bounded time.
  [[nodiscard]] bool wait_ready() const;
  // Leaves the bus running until this process ends (see PrivateSecretService).
  void keep_bus() { (void)bus_.release(); }

 private:
  std::string folder(const char* name) const;

  TempDir folders_;
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<ChildProcess> keyring_;
};

// A PrivateKeyring that this process uses as its session bus. GLib ends a process
// whose session bus goes away, so the bus is left to end with this process; the
// keyring and its files go when the tests end.
class PrivateSecretService {
 public:
  static PrivateSecretService& get();
  [[nodiscard]] bool ready() const { return ready_; }

 private:
  PrivateSecretService();
  ~PrivateSecretService();

  PrivateKeyring keyring_;
  TempDir signin_dir_;
  bool ready_ = false;
};

// `gdbus call` of `method` (with its interface) on the Secret Service on the
// session bus at `bus_address`: the exit code and what it printed.
[[nodiscard]] ChildResult call_secret_service(const std::string& bus_address, const std::string& object_path,
                                              const std::string& method, const std::vector<std::string>& arguments);

struct RecordedRequest {
  std::string request_line;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;

  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

class SigninApiServer {
 public:
  SigninApiServer();

  [[nodiscard]] bool running() const { return !origin_.empty(); }
  [[nodiscard]] const std::string& origin() const { return origin_; }
  [[nodiscard]] std::filesystem::path certificate() const { return dir_.path() / "cert.pem"; }
  // A client of the stand-in with the real settings, trusting its certificate.
  [[nodiscard]] velmora::HttpClientSettings client_settings() const;

  // What the server answers from now on, by request path.
  void answer(const nlohmann::json& replies) const;
  // The requests received since the last call, in order.
  [[nodiscard]] std::vector<RecordedRequest> take_requests() const;

 private:
  TempDir dir_;
  ChildProcess process_;
  std::string origin_;
};

// A suite of tests that share one stand-in, started for the suite; each test
// begins with no requests on record.
class WithSigninApiServer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("no_proxy", "127.0.0.1", 1);  // a proxy of the developer's must not stand between
    server_ = std::make_unique<SigninApiServer>();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(server_->running()) << "the sign-in API stand-in did not start";
    (void)server_->take_requests();
  }

  inline static std::unique_ptr<SigninApiServer> server_;
};

// One reply of the stand-in.
[[nodiscard]] nlohmann::json reply(int status, std::string body, double head_delay = 0,
                                   double body_delay = 0);

}  // namespace velmora_test
