/*
 * Runs a benchmark body on its own thread beside the application's event loop, and opens the page
 * that such a body scripts. The set-up hook starts the thread, the body's result goes to
 * request_exit, and the loop's exit code becomes the result of the run.
 */
#include "in_process_app.hpp"

#include <cstdio>
#include <thread>

#include "bare_scheme.hpp"
#include "main/commands.hpp"
#include "main/context.hpp"
#include "downloads/downloads.hpp"
#include "main/setup.hpp"

namespace kivor::bench {

namespace {

constexpr auto PAGE_TIMEOUT = std::chrono::seconds(20);

}  // namespace

int run_app(Body body) {
  auto context = generate_app_context();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 1;
  }
  casement::AppOptions options;
  options.configure_web_context = register_bare_scheme;
  std::thread driver;
  auto hook = [&driver, body = std::move(body)](casement::AppHandle& app) -> std::expected<void, std::string> {
    app.manage<SolvakSlot>();
    // The thread holds its own copies of app and body, so it does not depend on the hook's
    // parameters outliving the hook.
    driver = std::thread([app, body]() mutable { app.request_exit(body(app)); });
    return {};
  };
  auto app = casement::App::build(std::move(*context), handle_invoke, std::move(hook), std::move(options));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  const int code = app->run();
  // A joinable std::thread must not be destroyed, so the body's thread is joined first; it is not
  // joinable if the hook never started it.
  if (driver.joinable()) driver.join();
  return code;
}

std::expected<casement::Window, std::string> open_local_main_window(casement::AppHandle& app) {
  auto window = app.build_window(
      casement::WindowBuilder(MAIN_WINDOW_LABEL, casement::AssetPath{"index.html"}).title("benchmark"));
  if (!window) return window;
  const auto deadline = std::chrono::steady_clock::now() + PAGE_TIMEOUT;
  // A failed evaluation counts as not ready and is tried again. The deadline is checked only
  // between evaluations, each with its own 20 s limit, so the wait can exceed 20 s.
  while (std::chrono::steady_clock::now() < deadline) {
    auto ready = window->evaluate("return document.readyState === 'complete' && !!window.__CASEMENT__;",
                                  PAGE_TIMEOUT);
    if (ready && *ready == true) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::unexpected("the local content page did not load");
}

}  // namespace kivor::bench
