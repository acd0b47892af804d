#include "signin/signout_watch.hpp"

#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include "casement/url.hpp"
#include "velmora/net/signed_out_marker.hpp"
#include "velmora/net/signin_dir.hpp"
#include "velmora/signin_log.hpp"
#include "velmora/signin_operations.hpp"

namespace kivor {

namespace {

constexpr std::chrono::milliseconds WATCH_PERIOD{1500};

// A missing or unreadable marker reads as 0, which is never newer.
std::int64_t read_marker() { return velmora::read_signed_out_at(velmora::resolve_signin_dir()); }

// Whether some program has signed out since this process last accounted for it.
bool is_newer(std::int64_t marker) { return marker > velmora::LAST_SIGNED_OUT_AT.load(); }

// Accounts for a newer marker in one atomic step, so that a focus check and a watcher
// check that meet act on it only once.
bool claim(std::int64_t marker) {
  std::int64_t last = velmora::LAST_SIGNED_OUT_AT.load();
  while (marker > last) {
    if (velmora::LAST_SIGNED_OUT_AT.compare_exchange_weak(last, marker)) return true;
  }
  return false;
}

}  // namespace

void clear_browsing_data(const casement::Window& window) {
  if (auto cleared = window.clear_all_browsing_data(); !cleared) {
    velmora::signin_log("browsing data not cleared, going on: " + cleared.error());
  }
}

bool check_signed_out_elsewhere(const casement::Window& main_window, const std::string& panel_url) {
  // A window that is gone ends the watch before it could account for a marker.
  if (!main_window.url()) return false;
  if (claim(read_marker())) {
    velmora::signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    clear_browsing_data(main_window);
    if (auto url = casement::Url::parse(panel_url)) return main_window.navigate(url->href()).has_value();
  }
  return true;
}

void run_signout_watcher(casement::Window main_window, std::string panel_url) {
  do {
    std::this_thread::sleep_for(WATCH_PERIOD);
  } while (check_signed_out_elsewhere(main_window, panel_url));
}

void on_main_window_event(const casement::Window& main_window, const std::string& panel_url,
                          casement::WindowEvent event) {
  if (event != casement::WindowEvent::focused || !is_newer(read_marker())) return;
  // Clearing browsing data is waited for, which the GUI thread that delivers this
  // event cannot do: the check runs on a thread of its own.
  try {
    std::thread([main_window, panel_url] {
      (void)check_signed_out_elsewhere(main_window, panel_url);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had now: the watcher's next check acts instead.
  }
}

}  // namespace kivor
