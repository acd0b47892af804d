/*
 * Takes the program from its arguments to its exit code. prepare_shell_start gathers the context,
 * title and panel URL; shell_setup_hook packs the last two for the framework to call back;
 * run_shell builds the application and runs it. Failures here print a line to stderr and abort.
 */
#include "main/shell_main.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "main/commands.hpp"
#include "main/context.hpp"
#include "main/panel.hpp"
#include "main/setup.hpp"
#include "signin/switches.hpp"

namespace kivor {

namespace {

constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

// The compiled-in data is parsed on a thread with a large stack.
casement::AppContext build_context_on_large_stack() {
  // The thread writes into this stack object, which is sound because the join below comes before
  // any read or return.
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
        static_cast<Job*>(data)->context = generate_app_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // pthread_create returns its error number and does not set errno.
  if (failed) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(failed));
  pthread_join(thread, nullptr);
  if (!job.context) fatal(job.context.error());
  return std::move(*job.context);
}

// A variable that is already set, even to an empty value, is kept.
void set_default_env(const char* name) {
  if (!std::getenv(name)) setenv(name, "1", 0);
}

[[noreturn]] void end_process(int code) {
  // _Exit skips exit handlers and static destructors and need not flush, so buffered output is
  // written first.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

ShellStart prepare_shell_start(int argc, char** argv) {
  casement::AppContext context = build_context_on_large_stack();

  const std::vector<std::string> arguments(argv, argv + argc);
  if (has_signin_switch(arguments)) run_signin_switch(arguments);

  // Set before WebKit starts, and after the context thread has been joined, since setenv must not
  // race with other threads reading the environment.
  set_default_env("WEBKIT_DISABLE_DMABUF_RENDERER");
  set_default_env("WEBKIT_DISABLE_COMPOSITING_MODE");
  std::string panel_url = choose_panel_url(argc > 1 ? std::optional<std::string_view>(argv[1]) : std::nullopt);
  return ShellStart{std::move(context), pick_window_title(), std::move(panel_url)};
}

casement::SetupHook shell_setup_hook(std::string title, std::string panel_url) {
  // The call moves the title out of the capture, hence `mutable`; the hook is good for one call.
  return [title = std::move(title), panel_url = std::move(panel_url)](casement::AppHandle& handle) mutable {
    return setup_shell(handle, std::move(title), panel_url);
  };
}

void run_shell(casement::AppContext context, casement::SetupHook setup) {
  auto app = casement::App::build(std::move(context), handle_invoke, std::move(setup));
  if (!app) fatal("error while running kivor desktop shell: " + app.error());
  end_process(app->run());
}

void shell_main(int argc, char** argv) {
  ShellStart start = prepare_shell_start(argc, argv);
  run_shell(std::move(start.context), shell_setup_hook(std::move(start.title), std::move(start.panel_url)));
}

}  // namespace kivor
