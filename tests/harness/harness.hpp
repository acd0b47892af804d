// Test harness for real windows: a page server under the platform's host
// names, an application run with the shell's real context, and page scripts
// run from the test's own thread.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "casement/app.hpp"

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

// A window of `label` showing `url`, with the page API only.
casement::Window open_window(casement::AppHandle& app, const std::string& label, const std::string& url);

}  // namespace kivor::test
