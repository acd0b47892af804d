// The shell's own start-up, step by step as kivor::shell_main runs it, with
// one addition to the set-up hook: after kivor::setup_shell it watches the
// main window's first load and reports it (see first_load.hpp).
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "first_load.hpp"
#include "main/commands.hpp"
#include "main/context.hpp"
#include "main/panel.hpp"
#include "main/setup.hpp"
#include "signin/switches.hpp"

namespace {

constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

// shell_main keeps its own copy of this in an unnamed namespace; the two go
// together until shell_main exposes it.
casement::AppContext build_context_on_large_stack() {
  struct Job {
    std::expected<casement::AppContext, std::string> context = std::unexpected("not built");
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK);
  pthread_t thread;
  const int failed = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        static_cast<Job*>(data)->context = kivor::generate_app_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (failed) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(failed));
  pthread_join(thread, nullptr);
  if (!job.context) fatal(job.context.error());
  return std::move(*job.context);
}

void set_default_env(const char* name) {
  if (!std::getenv(name)) setenv(name, "1", 0);
}

std::expected<void, std::string> report_main_window_load(casement::AppHandle& app) {
  auto main = app.get_window(kivor::MAIN_WINDOW_LABEL);
  if (!main) return std::unexpected("the set-up hook made no main window");
  return main->with_webview(kivor::bench::report_first_load);
}

}  // namespace

int main(int argc, char** argv) {
  casement::AppContext context = build_context_on_large_stack();

  const std::vector<std::string> arguments(argv, argv + argc);
  if (kivor::has_signin_switch(arguments)) kivor::run_signin_switch(arguments);

  set_default_env("WEBKIT_DISABLE_DMABUF_RENDERER");
  set_default_env("WEBKIT_DISABLE_COMPOSITING_MODE");
  const std::string panel_url =
      kivor::choose_panel_url(argc > 1 ? std::optional<std::string_view>(argv[1]) : std::nullopt);
  std::string title = kivor::pick_window_title();

  auto app = casement::App::build(std::move(context), kivor::handle_invoke,
                                  [title = std::move(title), panel_url](casement::AppHandle& handle) mutable {
                                    auto ready = kivor::setup_shell(handle, std::move(title), panel_url);
                                    if (!ready) return ready;
                                    return report_main_window_load(handle);
                                  });
  if (!app) fatal("error while running kivor desktop shell: " + app.error());
  std::fflush(nullptr);
  std::_Exit(app->run());
}
