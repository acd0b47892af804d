// The least a WebKitGTK program does to show the shell's stub page: one
// window with one view, the page's bytes served by a scheme of its own.
// Reports its first finished load and then waits to be ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>

#include "first_load.hpp"

extern const unsigned char bench_stub_page_html[];
extern const std::size_t bench_stub_page_html_size;

namespace {

constexpr const char* STUB_SCHEME = "minimal";
constexpr const char* STUB_ADDRESS = "minimal://localhost/index.html";

void serve_stub_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* page =
      g_memory_input_stream_new_from_data(bench_stub_page_html, bench_stub_page_html_size, nullptr);
  webkit_uri_scheme_request_finish(request, page, static_cast<gint64>(bench_stub_page_html_size),
                                   "text/html");
  g_object_unref(page);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), STUB_SCHEME, serve_stub_page,
                                         nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The size the shell's main window opens with.
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_maximize(GTK_WINDOW(window));
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  kivor::bench::report_first_load(WEBKIT_WEB_VIEW(view));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), STUB_ADDRESS);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
