#include "first_load.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>

namespace kivor::bench {

namespace {

void report_once(const char* line, const char* detail = nullptr) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  if (detail) {
    std::printf("%s: %s\n", line, detail);
  } else {
    std::printf("%s\n", line);
  }
  std::fflush(stdout);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) report_once(LOADED_LINE);
}

// Comes before the finish of a failed load, so the failure is what gets reported.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) {
  report_once("failed", error->message);
  return FALSE;
}

}  // namespace

void report_first_load(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
}

}  // namespace kivor::bench
