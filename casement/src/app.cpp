#include "casement/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app_state.hpp"
#include "ipc_transport.hpp"
#include "web_session.hpp"

namespace casement {

namespace detail {

AppState::AppState(AppContext context_, CommandHandler handler_, SetupHook setup_, AppOptions options_)
    : context(std::move(context_)),
      handler(std::move(handler_)),
      setup(std::move(setup_)),
      options(std::move(options_)),
      admission(context.permissions) {}

// The clean-up before an exit that the event loop can no longer carry out.
[[noreturn]] void end_process_now(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

bool AppState::request_exit(int code) {
  if (loop_ended) return false;
  if (!exit_requested.exchange(true)) exit_code = code;
  return gui->post([self = shared_from_this()] {
    if (self->loop && !self->loop_ended) g_main_loop_quit(self->loop);
  });
}

namespace {

// The identifier names the program to the desktop, so that its windows carry it as their
// Wayland app id and X11 class and match its desktop entry. It is no application id: nothing
// makes a second start hand over to the first. Once per process, before the toolkit starts.
void name_the_program(const Identity& identity) {
  static std::once_flag named;
  std::call_once(named, [&] {
    if (!identity.identifier.empty()) g_set_prgname(identity.identifier.c_str());
    g_set_application_name(identity.product_name.c_str());
  });
}

// The toolkit's argument parsing sets the X11 class to the program name with a capital first
// letter, and opening the display gives it to the hidden group leader window. In between, the
// class becomes the identifier as written, which the desktop entry names.
void start_toolkit(const Identity& identity) {
  gtk_parse_args(nullptr, nullptr);
  if (!identity.identifier.empty()) gdk_set_program_class(identity.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("Failed to initialize gtk backend!\n", stderr);
    std::abort();
  }
}

GObjectPtr<GdkPixbuf> icon_from_rgba(std::span<const std::uint8_t> rgba) {
  constexpr int SIDE = 32;
  if (rgba.size() != SIDE * SIDE * 4) return {};
  GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
  GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, SIDE, SIDE, SIDE * 4));
  g_bytes_unref(bytes);
  return icon;
}

// The page API carries a placeholder where the key of this process goes.
std::string with_invoke_key(std::string script, const std::string& key) {
  static constexpr std::string_view PLACEHOLDER = "@CASEMENT_INVOKE_KEY@";
  for (auto at = script.find(PLACEHOLDER); at != std::string::npos; at = script.find(PLACEHOLDER, at)) {
    script.replace(at, PLACEHOLDER.size(), key);
  }
  return script;
}

void destroy_remaining_windows(AppState& app) {
  std::vector<GtkWindow*> open;
  {
    std::lock_guard lock(app.windows_mutex);
    for (auto& [label, window] : app.windows) {
      if (window->window) open.push_back(window->window);
    }
  }
  for (GtkWindow* window : open) gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace
}  // namespace detail

std::expected<App, std::string> App::build(AppContext context, CommandHandler handler, SetupHook setup,
                                           AppOptions options) {
  if (!handler) return std::unexpected("the application needs a command handler");
  if (!setup) return std::unexpected("the application needs a set-up hook");
  detail::name_the_program(context.identity);
  detail::start_toolkit(context.identity);
  auto state = std::make_shared<detail::AppState>(std::move(context), std::move(handler), std::move(setup),
                                                  std::move(options));
  state->gui->bind_to_current_thread();
  state->invoke_key = detail::make_invoke_key();
  for (const auto& script : state->context.page_api_scripts) {
    state->page_api_sources.push_back(detail::with_invoke_key(script, state->invoke_key));
  }
  state->web_context =
      detail::new_web_context(*state, detail::GObjectPtr<WebKitWebContext>(webkit_web_context_new()));
  detail::forget_workers_of_earlier_sessions(*state);
  state->default_icon = detail::icon_from_rgba(state->context.default_icon_rgba);
  return App(std::move(state));
}

App::App(std::shared_ptr<detail::AppState> state) : state_(std::move(state)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

int App::run() {
  detail::AppState& app = *state_;
  detail::assert_gui_thread(*app.gui, "App::run");
  app.loop = g_main_loop_new(nullptr, FALSE);
  AppHandle handle(state_);
  if (auto ready = app.setup(handle); !ready) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", ready.error().c_str());
    std::abort();
  }
  g_main_loop_run(app.loop);
  app.loop_ended = true;
  app.gui->close();
  app.runtime.shutdown();
  detail::destroy_remaining_windows(app);
  // Toolkit objects go here, on the GUI thread: a task that outlives the loop
  // may hold the last handle on the application and end it on a worker.
  app.web_context.reset();
  app.separate_web_context.reset();
  app.default_icon.reset();
  g_main_loop_unref(app.loop);
  app.loop = nullptr;
  return app.exit_code;
}

AppHandle App::handle() const { return AppHandle(state_); }

// ---- AppHandle -------------------------------------------------------------

void AppHandle::exit(int code) const {
  if (!state_->request_exit(code)) detail::end_process_now(code);
}

bool AppHandle::request_exit(int code) const { return state_->request_exit(code); }

bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(state_->managed_mutex);
  return state_->managed.emplace(type, std::move(value)).second;
}

void* AppHandle::find_managed(std::type_index type) const {
  std::lock_guard lock(state_->managed_mutex);
  auto found = state_->managed.find(type);
  return found == state_->managed.end() ? nullptr : found->second.get();
}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  auto window = state_->find_window(label);
  if (!window) return std::nullopt;
  return state_->window_handle(std::move(window));
}

std::vector<Window> AppHandle::windows() const {
  std::vector<std::shared_ptr<detail::WindowState>> open;
  {
    std::lock_guard lock(state_->windows_mutex);
    for (auto& [label, window] : state_->windows) open.push_back(window);
  }
  std::vector<Window> handles;
  for (auto& window : open) handles.push_back(state_->window_handle(std::move(window)));
  return handles;
}

std::expected<Window, std::string> AppHandle::build_window(WindowBuilder builder) const {
  using R = std::expected<Window, std::string>;
  return state_->gui->call<R>(
      [state = state_, builder = std::move(builder)]() mutable -> R { return state->create_window(std::move(builder)); });
}

std::expected<AppHandle::FoundOrBuilt, std::string> AppHandle::find_or_build_window(WindowBuilder builder) const {
  using R = std::expected<FoundOrBuilt, std::string>;
  return state_->gui->call<R>([state = state_, builder = std::move(builder)]() mutable -> R {
    return state->find_or_create_window(std::move(builder));
  });
}

namespace detail {

std::expected<AppHandle::FoundOrBuilt, std::string> AppState::find_or_create_window(WindowBuilder builder) {
  assert_gui_thread(*gui, "find_or_create_window");
  if (auto existing = find_window(builder.label_)) return AppHandle::FoundOrBuilt{window_handle(existing), false};
  auto built = create_window(std::move(builder));
  if (!built) return std::unexpected(built.error());
  return AppHandle::FoundOrBuilt{*built, true};
}

}  // namespace detail

const AppContext& AppHandle::context() const { return state_->context; }

Runtime& AppHandle::runtime() const { return state_->runtime; }

detail::Poster AppHandle::gui_poster() const {
  return [gui = state_->gui](detail::Job job) { gui->post(std::move(job)); };
}

}  // namespace casement
