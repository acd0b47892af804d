#include "ipc_transport.hpp"

#include <libsoup/soup.h>

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <random>

#include "app_state.hpp"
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

std::string query_value(std::string_view query, std::string_view key) {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = std::min(rest.find('&'), rest.size());
    const auto pair = rest.substr(0, amp);
    if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=') {
      return std::string(pair.substr(key.size() + 1));
    }
    rest.remove_prefix(std::min(amp + 1, rest.size()));
  }
  return {};
}

std::string percent_decoded(std::string_view text) {
  gchar* decoded = g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr);
  std::string result = decoded ? decoded : "";
  g_free(decoded);
  return result;
}

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  std::uint8_t buffer[65536];
  for (;;) {
    const gssize got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (got <= 0) break;
    body.insert(body.end(), buffer, buffer + got);
  }
  g_object_unref(stream);
  return body;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Printable ASCII with no backslash: a JSON string's content that needs no decoding.
bool is_plain_string_content(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x80 && c != '\\'; });
}

// Downloads come as {"data": "<megabytes of base64>"}, which nlohmann's lexer reads a byte at a
// time (about 100 MB/s). An object of plain strings only is built here in one pass; any other
// text answers none and goes to nlohmann, which gives the same value for these objects.
std::optional<nlohmann::json> parse_plain_string_object(std::string_view text) {
  auto take = [&](char expected) {
    while (!text.empty() && is_json_space(text.front())) text.remove_prefix(1);
    if (text.empty() || text.front() != expected) return false;
    text.remove_prefix(1);
    return true;
  };
  auto plain_string = [&]() -> std::optional<std::string_view> {
    if (!take('"')) return std::nullopt;
    const auto end = text.find('"');
    if (end == std::string_view::npos || !is_plain_string_content(text.substr(0, end))) return std::nullopt;
    const auto content = text.substr(0, end);
    text.remove_prefix(end + 1);
    return content;
  };
  if (!take('{')) return std::nullopt;
  auto object = nlohmann::json::object();
  do {
    const auto key = plain_string();
    if (!key || !take(':')) return std::nullopt;
    const auto value = plain_string();
    if (!value) return std::nullopt;
    object[std::string(*key)] = std::string(*value);
  } while (take(','));
  if (!take('}')) return std::nullopt;
  while (!text.empty() && is_json_space(text.front())) text.remove_prefix(1);
  if (!text.empty()) return std::nullopt;
  return object;
}

std::expected<Payload, std::string> read_payload(WebKitURISchemeRequest* request, bool raw_bytes) {
  auto body = read_body(request);
  if (raw_bytes) return RawBytes{std::move(body)};
  if (body.empty()) return nlohmann::json(nullptr);
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (auto plain = parse_plain_string_object(text)) return std::move(*plain);
  auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::unexpected("the call's arguments are not JSON");
  return value;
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
  auto payload = read_payload(request, query_value(query, "bytes") == "1");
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
