#include "in_process_app.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "bare_scheme.hpp"
#include "main/commands.hpp"
#include "main/context.hpp"
#include "main/setup.hpp"

namespace kivor::bench {

namespace {

using ScriptResult = std::expected<nlohmann::json, std::string>;
using ScriptPromise = std::promise<ScriptResult>;

constexpr auto PAGE_TIMEOUT = std::chrono::seconds(20);

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<ScriptPromise>> promise(static_cast<std::shared_ptr<ScriptPromise>*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    (*promise)->set_value(std::unexpected(std::string(error->message)));
    g_error_free(error);
    return;
  }
  char* text = jsc_value_to_string(value);
  auto parsed = nlohmann::json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  g_object_unref(value);
  (*promise)->set_value(parsed.is_discarded()
                            ? ScriptResult(std::unexpected("the script's answer is not JSON"))
                            : ScriptResult(std::move(parsed)));
}

}  // namespace

int run_app(casement::SetupHook setup, Body body) {
  auto context = generate_app_context();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 1;
  }
  casement::AppOptions options;
  options.configure_web_context = register_bare_scheme;
  std::thread driver;
  auto hook = [&driver, setup = std::move(setup), body = std::move(body)](casement::AppHandle& app) {
    auto ready = setup(app);
    if (ready) driver = std::thread([app, body]() mutable { app.request_exit(body(app)); });
    return ready;
  };
  auto app = casement::App::build(std::move(*context), handle_invoke, std::move(hook), std::move(options));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  const int code = app->run();
  if (driver.joinable()) driver.join();
  return code;
}

std::expected<casement::Window, std::string> open_local_main_window(casement::AppHandle& app) {
  auto window = app.build_window(
      casement::WindowBuilder(MAIN_WINDOW_LABEL, casement::AssetPath{"index.html"}).title("benchmark"));
  if (!window) return window;
  const auto deadline = std::chrono::steady_clock::now() + PAGE_TIMEOUT;
  while (std::chrono::steady_clock::now() < deadline) {
    auto ready = run_script(*window, "return document.readyState === 'complete' && !!window.__CASEMENT__;",
                            PAGE_TIMEOUT);
    if (ready && *ready == true) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::unexpected("the local content page did not load");
}

ScriptResult run_script(const casement::Window& window, const std::string& function_body,
                        std::chrono::seconds timeout) {
  auto done = std::make_shared<ScriptPromise>();
  auto answer = done->get_future();
  const std::string wrapped =
      "return JSON.stringify(await (async () => {" + function_body + "\n})() ?? null);";
  auto started = window.with_webview([done, wrapped](WebKitWebView* view) {
    webkit_web_view_call_async_javascript_function(view, wrapped.c_str(), static_cast<gssize>(wrapped.size()),
                                                   nullptr, nullptr, nullptr, nullptr, on_script_done,
                                                   new std::shared_ptr<ScriptPromise>(done));
  });
  if (!started) return std::unexpected(started.error());
  if (answer.wait_for(timeout) != std::future_status::ready) return std::unexpected("the script timed out");
  return answer.get();
}

}  // namespace kivor::bench
