// A handle on the running application; copy it freely, use it from any thread.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "casement/runtime.hpp"
#include "casement/window.hpp"

namespace casement {

struct AppContext;

namespace detail {
struct AppState;
struct HandleAccess;
}

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppState> state) : state_(std::move(state)) {}

  // Ends the event loop with `code`. When the loop is gone already, the
  // process ends at once with that code.
  void exit(int code) const;
  // Asks the event loop to end with `code`; false when the loop is gone already.
  bool request_exit(int code) const;

  // Managed state, one value per type, for the life of the application.
  // manage() answers false when a value of that type is managed already.
  template <class T, class... Args>
  bool manage(Args&&... args) const {
    return manage_erased(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
  }
  template <class T>
  T& state() const {
    return *static_cast<T*>(find_managed(typeid(T)));
  }
  template <class T>
  T* try_state() const {
    return static_cast<T*>(find_managed(typeid(T)));
  }

  std::optional<Window> get_window(std::string_view label) const;
  std::vector<Window> windows() const;
  // Builds a window with its webview; may be called from any thread.
  std::expected<Window, std::string> build_window(WindowBuilder builder) const;
  // The open window of the builder's label, or else the window built from it:
  // the look-up and the build are one step on the GUI thread, so that calls
  // for one label at the same time build one window.
  struct FoundOrBuilt {
    Window window;
    bool built;
  };
  std::expected<FoundOrBuilt, std::string> find_or_build_window(WindowBuilder builder) const;

  // Delivers `payload_json` to every page, in every window, that listens for `event`.
  void emit(std::string_view event, std::string payload_json) const;
  // The same, for the pages of the window labelled `label` only.
  void emit_to(std::string_view label, std::string_view event, std::string payload_json) const;

  const AppContext& context() const;
  Runtime& runtime() const;

  // `co_await app.on_gui_thread(work)` in a task: runs `work` on the GUI thread
  // while the task's worker serves others. Only a named `work`, as for
  // Runtime::blocking().
  template <class F>
  [[nodiscard]] HandOffAwaiter<F> on_gui_thread(F& work) const {
    return runtime().handed_off(gui_poster(), work);
  }

 private:
  friend struct detail::HandleAccess;
  bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
  void* find_managed(std::type_index type) const;
  detail::Poster gui_poster() const;
  std::shared_ptr<detail::AppState> state_;
};

}  // namespace casement
