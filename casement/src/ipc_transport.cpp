#include "ipc_transport.hpp"

#include <libsoup/soup.h>

#include <atomic>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>

#include "app_state.hpp"
#include "call_payload.hpp"
#include "casement/acl.hpp"
#include "casement/url.hpp"
#include "plugins/plugins.hpp"
#include "scheme_response.hpp"

namespace casement {

namespace detail {

// One call waiting for its answer. The scheme request is finished once, on the GUI thread.
struct PendingAnswer : std::enable_shared_from_this<PendingAnswer> {
  PendingAnswer(WebKitURISchemeRequest* request_, std::string allow_origin_, std::weak_ptr<GuiDispatcher> gui_)
      : request(GObjectPtr<WebKitURISchemeRequest>::ref(request_)),
        allow_origin(std::move(allow_origin_)),
        gui(std::move(gui_)) {}

  void finish(int status, std::string body) {
    if (answered.exchange(true)) return;
    auto dispatcher = gui.lock();
    if (!dispatcher) return;
    auto finish_now = [self = shared_from_this(), status, body = std::move(body)]() mutable {
      finish_with(self->request.get(), status, "application/json", std::move(body),
                  {{"Access-Control-Allow-Origin", self->allow_origin}, {"Cache-Control", "no-store"}});
      self->request.reset();
    };
    if (dispatcher->on_gui_thread()) {
      finish_now();
    } else {
      dispatcher->post(std::move(finish_now));
    }
  }

  GObjectPtr<WebKitURISchemeRequest> request;
  std::string allow_origin;
  std::weak_ptr<GuiDispatcher> gui;
  std::atomic<bool> answered{false};
};

}  // namespace detail

Responder::Responder(std::shared_ptr<detail::PendingAnswer> pending) : pending_(std::move(pending)) {}

void Responder::respond(CommandAnswer answer) const {
  if (answer) {
    pending_->finish(200, answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else {
    pending_->finish(400, nlohmann::json(answer.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

void Responder::respond_json_text(std::string json_text) const { pending_->finish(200, std::move(json_text)); }

bool Responder::answered() const { return pending_->answered; }

namespace detail {

namespace {

std::string header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

// The calling frame's origin as WebKit computed it; none when it cannot be judged.
std::optional<CallerOrigin> caller_origin(const std::string& origin_header) {
  auto origin = Url::parse(origin_header);
  if (!origin) return std::nullopt;
  if (origin->scheme() == "casement" || origin->scheme() == IPC_SCHEME) return CallerOrigin::local();
  return CallerOrigin::remote(std::move(*origin));
}

// WebKit hands over the address parsed and serialized already: the query is what lies
// between the first "?" and a "#".
std::string_view query_of(std::string_view address) {
  const auto mark = address.find('?');
  if (mark == std::string_view::npos) return {};
  const auto query = address.substr(mark + 1);
  return query.substr(0, query.find('#'));
}

std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = std::min(rest.find('&'), rest.size());
    const auto pair = rest.substr(0, amp);
    if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=') {
      return std::string(pair.substr(key.size() + 1));
    }
    rest.remove_prefix(std::min(amp + 1, rest.size()));
  }
  return std::nullopt;
}

std::string percent_decoded(std::string_view text) {
  gchar* decoded = g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr);
  std::string result = decoded ? decoded : "";
  g_free(decoded);
  return result;
}

// The page API sends the body's length so that the body is read into one buffer, with no
// regrowth; a length that is wrong only costs time. A hostile length reserves no more than this.
constexpr std::size_t MAX_BODY_RESERVATION = 64u << 20;
constexpr std::size_t MIN_BODY_READ = 1024;

std::string read_body(WebKitURISchemeRequest* request, std::size_t expected_length) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  // One byte more than expected, so that the read that finds the end needs no regrowth.
  std::size_t capacity = std::clamp(expected_length + 1, MIN_BODY_READ, MAX_BODY_RESERVATION);
  std::size_t length = 0;
  for (;;) {
    if (length == body.size()) {
      // The bytes beyond `length` are only ever written by the stream before they are read.
      body.resize_and_overwrite(capacity, [](char*, std::size_t size) { return size; });
      capacity *= 2;
    }
    const gssize got = g_input_stream_read(stream, body.data() + length, body.size() - length, nullptr, nullptr);
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
  }
  g_object_unref(stream);
  body.resize(length);
  return body;
}

std::size_t length_argument(std::string_view query) {
  std::size_t length = 0;
  const std::string text = query_value(query, "length").value_or("");
  std::from_chars(text.data(), text.data() + text.size(), length);
  return length;
}

std::expected<Payload, std::string> read_payload(WebKitURISchemeRequest* request, std::string_view query) {
  CallBodyForm form{.raw_bytes = query_value(query, "bytes") == "1"};
  if (auto member = query_value(query, "text")) form.sole_text_member = percent_decoded(*member);
  return parse_call_payload(read_body(request, length_argument(query)), form);
}

void refuse(WebKitURISchemeRequest* request, const std::string& allow_origin, const std::string& text) {
  finish_with(request, 400, "application/json", nlohmann::json(text).dump(),
              {{"Access-Control-Allow-Origin", allow_origin}});
}

void dispatch(AppState& app, CommandCall call) {
  if (call.command.starts_with("plugin:")) {
    run_plugin_command(std::move(call));
    return;
  }
  Responder responder = call.responder;
  const std::string name = call.command;
  if (!app.handler(std::move(call)) && !responder.answered()) {
    responder.respond(std::unexpected("Command " + name + " not found"));
  }
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<AppState*>(data);
  const std::string origin_header = header(request, "Origin");
  const std::string allow_origin = origin_header.empty() ? "*" : origin_header;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") return refuse(request, allow_origin, "calls are POST requests");

  const char* address = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto window = view ? AppState::window_of(view) : nullptr;
  if (!address || !path || !window || !window->window) return refuse(request, allow_origin, "the call has no window");
  const std::string_view query = query_of(address);
  if (query_value(query, "key") != app.invoke_key) {
    return refuse(request, allow_origin, "the call does not come from the page API");
  }
  std::string command = percent_decoded(std::string_view(path).substr(*path == '/'));
  auto origin = caller_origin(origin_header);
  if (!origin) return refuse(request, allow_origin, "Command " + command + " not allowed by ACL");
  if (auto admitted = app.context.permissions->admit(command, window->label, window->label, *origin); !admitted) {
    return refuse(request, allow_origin, admitted.error());
  }
  auto payload = read_payload(request, query);
  if (!payload) return refuse(request, allow_origin, payload.error());

  auto pending = std::make_shared<PendingAnswer>(request, allow_origin, app.gui);
  dispatch(app, CommandCall{std::move(command), std::move(*payload), app.window_handle(std::move(window)),
                            AppHandle(app.shared_from_this()), Responder(std::move(pending))});
}

}  // namespace

std::string make_invoke_key() {
  std::random_device entropy;
  std::string key;
  char part[9];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(entropy()));
    key += part;
  }
  return key;
}

void register_ipc_transport(WebKitWebContext* web_context, AppState& app) {
  webkit_web_context_register_uri_scheme(web_context, IPC_SCHEME, on_ipc_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, IPC_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, IPC_SCHEME);
}

}  // namespace detail
}  // namespace casement
