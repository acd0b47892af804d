#include "signin/signin_commands.hpp"

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "casement/app.hpp"
#include "casement/url.hpp"
#include "kivor/settings.hpp"
#include "support/own_page.hpp"
#include "signin/shared_signin.hpp"
#include "signin/signout_watch.hpp"
#include "velmora/net/keyring_store.hpp"
#include "velmora/net/signed_out_marker.hpp"
#include "velmora/net/signin_dir.hpp"
#include "velmora/signin_log.hpp"
#include "velmora/signin_operations.hpp"

namespace kivor {

namespace {

constexpr const char* NOT_OWN_PAGE = "no";
constexpr const char* WORKER_LOST = "worker";

// Runs `operation` with a context of its own on the blocking pool and awaits it;
// its error becomes its code text, a task that gave no result "worker".
template <class Operation,
          class Value = typename std::invoke_result_t<Operation, const velmora::SigninContext&>::value_type>
casement::Task<std::expected<Value, std::string>> on_blocking_pool(casement::Runtime& runtime,
                                                                   Operation operation) {
  auto with_context = [dir = velmora::resolve_signin_dir(), operation] {
    const velmora::SigninContext context = velmora::new_signin_context(dir);
    return operation(context);
  };
  auto outcome = co_await runtime.blocking(with_context);
  std::expected<Value, std::string> result;
  if (!outcome) {
    result = std::unexpected(WORKER_LOST);
  } else if (!*outcome) {
    result = std::unexpected(velmora::signin_error_code(outcome->error()));
  } else if constexpr (!std::is_void_v<Value>) {
    result = **outcome;
  }
  co_return result;
}

// Whether the call comes from the application's own page. The window is asked on the GUI
// thread while the task's worker serves others; a window that has gone is no own page.
casement::Task<bool> comes_from_own_page(const CommandCall& call) {
  auto check = [window = call.window] { return is_own_page(window); };
  const auto own = co_await call.app.on_gui_thread(check);
  co_return own.value_or(false);
}

// Mint and adopt: one text argument handed to `operation`; false while shared sign-in is off.
template <class Operation>
TaskAnswer create_record(CommandCall& call, const char* key, Operation operation) {
  auto credential = ArgReader(call.payload, call.command).text(key);
  if (!credential) co_return std::unexpected(credential.error());
  auto checking = comes_from_own_page(call);  // named: see Runtime::handed_off
  if (!co_await std::move(checking)) co_return std::unexpected(NOT_OWN_PAGE);
  if (!shared_signin_enabled()) co_return false;
  auto create = [operation, credential = std::move(*credential)](const velmora::SigninContext& c) {
    return operation(c, credential);
  };
  auto creating = on_blocking_pool(call.app.runtime(), std::move(create));
  auto created = co_await std::move(creating);
  if (!created) co_return std::unexpected(created.error());
  co_return true;
}

// Whether a record existed, or the sign-out's code text; false while shared sign-in is off.
casement::Task<std::expected<bool, std::string>> forget_on_worker(casement::Runtime& runtime) {
  if (!shared_signin_enabled()) co_return false;
  auto forgetting = on_blocking_pool(runtime, velmora::forget_shared_record);
  auto forgotten = co_await std::move(forgetting);
  co_return forgotten;
}

CommandAnswer flag_answer(const std::expected<bool, std::string>& flag) {
  if (!flag) return std::unexpected(flag.error());
  return *flag;
}

// No lock: a read that races a writer sees the old or the new record. A keyring
// that fails counts as nobody signed in.
bool shared_record_found() {
  const velmora::SigninContext context = velmora::new_signin_context(velmora::resolve_signin_dir());
  const auto stored = velmora::read_shared_record(context);
  return stored && stored->has_value();
}

// After this window's own sign-out: the watch is not to act on it again, and the
// window starts over on the compiled-in panel.
void start_over_signed_out(const casement::Window& window) {
  velmora::LAST_SIGNED_OUT_AT.exchange(velmora::read_signed_out_at(velmora::resolve_signin_dir()));
  velmora::signin_log("forget: this app clears its cookies now");
  clear_browsing_data(window);
  if (auto panel = casement::Url::parse(DEFAULT_PANEL_URL)) (void)window.navigate(panel->href());
}

}  // namespace

// The keyring's answer comes over D-Bus: on the blocking pool, not the GUI thread.
TaskAnswer run_kivor_signin_state(CommandCall& call) {
  auto checking = comes_from_own_page(call);  // named: see Runtime::handed_off
  if (!co_await std::move(checking)) co_return std::unexpected(NOT_OWN_PAGE);
  bool signed_in = false;
  if (shared_signin_enabled()) {
    auto lookup = shared_record_found;
    signed_in = (co_await call.app.runtime().blocking(lookup)).value_or(false);
  }
  co_return nlohmann::json{{"signed_in", signed_in}};
}

TaskAnswer run_kivor_signin_mint(CommandCall& call) {
  return create_record(call, "access", velmora::mint_shared_record);
}

TaskAnswer run_kivor_signin_share(CommandCall& call) {
  return create_record(call, "ticket", velmora::adopt_shared_record);
}

TaskAnswer run_kivor_signin_forget(CommandCall& call) {
  const auto flag = co_await forget_on_worker(call.app.runtime());
  co_return flag_answer(flag);
}

// The marker read, the clearing (which waits for the web process) and the
// navigation run on the blocking pool.
TaskAnswer run_kivor_signin_forget_here(CommandCall& call) {
  auto checking = comes_from_own_page(call);  // named: see Runtime::handed_off
  if (!co_await std::move(checking)) co_return std::unexpected(NOT_OWN_PAGE);
  const auto flag = co_await forget_on_worker(call.app.runtime());
  if (flag) {
    auto start_over = [window = call.window] { start_over_signed_out(window); };
    auto started_over = co_await call.app.runtime().blocking(start_over);
    (void)started_over;  // a run-time that shuts down has no window to start over in
  }
  co_return flag_answer(flag);
}

}  // namespace kivor
