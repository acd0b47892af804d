// How both programs of the start-up benchmark report their first finished
// load: one line on standard output, "loaded", or "failed: <reason>" when the
// page could not be loaded.
#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace kivor::bench {

inline constexpr const char* LOADED_LINE = "loaded";

// Reports the view's next finished load, once; call before the load starts.
void report_first_load(WebKitWebView* view);

}  // namespace kivor::bench
