// Every C callback of the framework (GLib source, GTK signal, WebKit scheme handler) runs its
// C++ through `guarded`: an exception never unwinds through C frames. It becomes one line on
// standard error, and `on_failure` gets its text to answer with.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace casement::detail {

void log_callback_failure(const char* where, const std::string& what) noexcept;

template <class Body, class OnFailure>
void guarded(const char* where, Body&& body, OnFailure&& on_failure) noexcept {
  std::string what;
  try {
    std::forward<Body>(body)();
    return;
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
    what = "an unknown exception";
  }
  log_callback_failure(where, what);
  try {
    std::forward<OnFailure>(on_failure)(what);
  } catch (...) {
    log_callback_failure(where, "answering the failure failed too");
  }
}

template <class Body>
void guarded(const char* where, Body&& body) noexcept {
  guarded(where, std::forward<Body>(body), [](const std::string&) {});
}

// For callbacks that answer a value: `fallback` when the body throws.
template <class Result, class Body>
Result guarded_value(const char* where, Result fallback, Body&& body) noexcept {
  guarded(where, [&] { fallback = std::forward<Body>(body)(); });
  return fallback;
}

}  // namespace casement::detail
