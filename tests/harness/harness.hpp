// Test harness for real windows: a page server under the platform's host
// names, an application run with the shell's real context, and page scripts
// run from the test's own thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "casement/app.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace kivor::test {

// The fixture page server (tests/fixtures/page_server.py) and its proxy.
class PageServer {
 public:
  PageServer();
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  int proxy_port() const { return proxy_port_; }
  // Points a web context at the proxy and trusts the fixture's certificate there.
  void configure(WebKitWebContext* context) const;

 private:
  int pid_ = -1;
  int stdin_fd_ = -1;
  int proxy_port_ = 0;
  std::string certificate_pem_;
};

// The one page server of the test program, started on first use.
PageServer& page_server();

using Body = std::function<void(casement::AppHandle&)>;

// Builds the application with the shell's real context and `handler`, runs
// `setup` as its set-up hook, then `body` on a thread of its own while the
// event loop runs; the loop ends when the body returns. Answers the loop's exit code.
int run_app(const casement::CommandHandler& handler, casement::SetupHook setup, Body body);
// The shell's two download slots, as its set-up hook makes them.
std::expected<void, std::string> manage_download_slots(casement::AppHandle& app);
// The same with the shell's own command handler and a set-up hook that makes
// the two download slots and no window.
int run_app(Body body);

inline constexpr std::chrono::seconds SCRIPT_TIMEOUT{20};

// Runs `function_body` as the body of an async function in the window's page
// and answers its result as JSON (promises are awaited).
std::expected<nlohmann::json, std::string> run_script(const casement::Window& window,
                                                      const std::string& function_body);
// Waits until `condition` (a script expression) is true in the page.
bool wait_for(const casement::Window& window, const std::string& condition,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));
// Waits until the page at `url` (as the webview reports it) has loaded.
bool wait_for_page(const casement::Window& window, const std::string& url);

// Polls `query` (answering std::expected or std::optional) until it gives `expected`.
template <class Query, class T>
bool settles(Query query, T expected) {
  for (int i = 0; i < 150; ++i) {
    auto value = query();
    if (value && *value == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Calls a command through the page API of the window's page:
// {"ok": answer} or {"error": rejection}; a rejection that is not a plain
// string also carries its "type". `args_script` is a script expression.
nlohmann::json invoke_script(const casement::Window& window, const std::string& command,
                             const std::string& args_script = "{}");
nlohmann::json invoke(const casement::Window& window, const std::string& command,
                      const nlohmann::json& args = nlohmann::json::object());
inline nlohmann::json answered(const nlohmann::json& value) { return {{"ok", value}}; }
inline nlohmann::json refused(const std::string& text) { return {{"error", text}}; }

// Navigates the window to `url` and waits until a new document at `expected`
// (where the page leads) has loaded; the same address again counts as a new page.
void show(const casement::Window& window, const std::string& url, const std::string& expected);
void show(const casement::Window& window, const std::string& url);

std::string read_file(const std::filesystem::path& path);

// A test with its own temporary folder holding TMPDIR ("tmp") and HOME ("home").
class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TempDir temp_;
  const std::filesystem::path root_ = temp_.path();
  ScopedEnv env_;
};

// A window of `label` showing `url`, with the page API only.
casement::Window open_window(casement::AppHandle& app, const std::string& label, const std::string& url);
// The same, and waits until its page has loaded (a failed wait fails the test).
casement::Window open_page(casement::AppHandle& app, const std::string& label, const std::string& url);

}  // namespace kivor::test
