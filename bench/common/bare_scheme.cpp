/*
 * Serves a custom scheme whose handler gives the same short JSON answer to each request, whatever
 * its address or headers. The handler drains the request body before it answers, so a timed round
 * trip includes moving that body. The two string builders give callers the address and Accept
 * header to send to it.
 */
#include "bare_scheme.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace kivor::bench {

namespace {

// The answer of a command that answers null.
constexpr std::string_view ANSWER = "null";
constexpr std::size_t INVOKE_KEY_LENGTH = 32;

// The loop ends at the end of the stream (0) and on a read error (negative) alike. A request
// without a body has no stream to read or release.
void drop_body(WebKitURISchemeRequest* request) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return;
  static char buffer[65536];  // GUI thread only
  while (g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr) > 0) {
  }
  g_object_unref(body);
}

void answer_constant(WebKitURISchemeRequest* request, gpointer) {
  drop_body(request);
  // The stream borrows ANSWER's static bytes rather than copying them, so it gets no free
  // function.
  GInputStream* stream = g_memory_input_stream_new_from_data(ANSWER.data(), ANSWER.size(), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, ANSWER.size());
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_bare_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, BARE_SCHEME, answer_constant, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, BARE_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, BARE_SCHEME);
}

std::string bare_address(const std::string& command) {
  return std::string(BARE_SCHEME) + "://localhost/" + command;
}

// The handler never reads this header, so only its size matters: 30 characters of prefix and 32 of
// key make 62.
std::string bare_accept() {
  return "application/json;casement-key=" + std::string(INVOKE_KEY_LENGTH, '0');
}

}  // namespace kivor::bench
