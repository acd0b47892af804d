#include "scheme_response.hpp"

#include <libsoup/soup.h>

namespace casement::detail {

namespace {

GBytes* bytes_of(std::string body) {
  auto* owned = new std::string(std::move(body));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

GBytes* bytes_of(std::vector<std::uint8_t> body) {
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
}

void finish_bytes(WebKitURISchemeRequest* request, int status, const char* content_type, GBytes* body,
                  std::span<const HeaderField> extra_headers) {
  const gsize size = g_bytes_get_size(body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  if (!extra_headers.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : extra_headers) soup_message_headers_append(headers, name, value);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void finish_with(WebKitURISchemeRequest* request, int status, const char* content_type, std::string body,
                 std::span<const HeaderField> extra_headers) {
  finish_bytes(request, status, content_type, bytes_of(std::move(body)), extra_headers);
}

void finish_with(WebKitURISchemeRequest* request, int status, const char* content_type,
                 std::vector<std::uint8_t> body) {
  finish_bytes(request, status, content_type, bytes_of(std::move(body)), {});
}

}  // namespace casement::detail
