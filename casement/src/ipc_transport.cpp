#include "ipc_transport.hpp"

#include <libsoup/soup.h>

#include <atomic>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>

#include "app_state.hpp"
#include "call_payload.hpp"
#include "callback_guard.hpp"
#include "casement/json_text.hpp"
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
      const HeaderField headers[] = {{"Access-Control-Allow-Origin", self->allow_origin.c_str()},
                                     {"Cache-Control", "no-store"}};
      finish_with(self->request.get(), status, "application/json", std::move(body), headers);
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
    pending_->finish(200, json_text(*answer));
  } else {
    pending_->finish(400, json_text(answer.error()));
  }
}

void Responder::respond_json_text(std::string text) const { pending_->finish(200, std::move(text)); }

bool Responder::answered() const { return pending_->answered; }

namespace detail {

namespace {

// The two headers that a call is judged by.
struct CallHeaders {
  std::string_view origin;
  std::string_view accept;
};

CallHeaders headers_of(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  auto one = [headers](const char* name) -> std::string_view {
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
  };
  return {one("Origin"), one("Accept")};
}

// The page API sends the key as a parameter of its Accept header, where no page sees it. A
// request of a page's own (a Blob, a form) carries no such parameter, so its body is refused
// before WebKit is asked for it.
std::optional<std::string_view> key_parameter(std::string_view accept) {
  constexpr std::string_view NAME = "casement-key=";
  while (!accept.empty()) {
    const auto semicolon = std::min(accept.find(';'), accept.size());
    std::string_view parameter = accept.substr(0, semicolon);
    while (parameter.starts_with(' ')) parameter.remove_prefix(1);
    if (parameter.starts_with(NAME)) return parameter.substr(NAME.size());
    accept.remove_prefix(std::min(semicolon + 1, accept.size()));
  }
  return std::nullopt;
}

// WebKit hands over the address parsed and serialized already: the path begins at the first
// "/" after the host, and the query is what lies between the first "?" and a "#".
std::string_view path_of(std::string_view address) {
  const auto authority = address.find("://");
  const auto slash = address.find('/', authority == std::string_view::npos ? 0 : authority + 3);
  if (slash == std::string_view::npos) return "/";
  const auto path = address.substr(slash);
  return path.substr(0, path.find_first_of("?#"));
}

std::string_view query_of(std::string_view address) {
  const auto mark = address.find('?');
  if (mark == std::string_view::npos) return {};
  const auto query = address.substr(mark + 1);
  return query.substr(0, query.find('#'));
}

std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = std::min(rest.find('&'), rest.size());
    const auto pair = rest.substr(0, amp);
    if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=') {
      return pair.substr(key.size() + 1);
    }
    rest.remove_prefix(std::min(amp + 1, rest.size()));
  }
  return std::nullopt;
}

// Keeps every byte, NUL included: the name is judged as the page sent it.
std::string percent_decoded(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    int high = 0, low = 0;
    if (text[at] == '%' && at + 2 < text.size() && (high = g_ascii_xdigit_value(text[at + 1])) >= 0 &&
        (low = g_ascii_xdigit_value(text[at + 2])) >= 0) {
      result += static_cast<char>(high * 16 + low);
      at += 2;
    } else {
      result += text[at];
    }
  }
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
  const std::string_view text = query_value(query, "length").value_or("");
  std::from_chars(text.data(), text.data() + text.size(), length);
  return length;
}

std::expected<Payload, std::string> read_payload(WebKitURISchemeRequest* request, std::string_view query) {
  // A call without arguments has no body to read.
  if (query_value(query, "empty") == "1") return nlohmann::json::object();
  CallBodyForm form{.raw_bytes = query_value(query, "bytes") == "1"};
  if (auto member = query_value(query, "text")) form.sole_text_member = percent_decoded(*member);
  return parse_call_payload(read_body(request, length_argument(query)), form);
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

// Checks a call and hands it on; answers the refusal text of a call that goes no further.
std::optional<std::string> take_call(AppState& app, WebKitURISchemeRequest* request,
                                     const std::shared_ptr<PendingAnswer>& pending, const CallHeaders& headers) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") return "calls are POST requests";

  const char* address = webkit_uri_scheme_request_get_uri(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto window = view ? AppState::window_of(view) : nullptr;
  if (!address || !window || !window->window) return "the call has no window";
  if (key_parameter(headers.accept) != app.invoke_key) return "the call does not come from the page API";
  std::string command = percent_decoded(path_of(address).substr(1));
  const char* top_address = webkit_web_view_get_uri(view);
  if (auto refusal = app.admission.refusal({.command = command,
                                            .label = window->label,
                                            .origin_header = headers.origin,
                                            .top_address = top_address ? top_address : ""})) {
    return refusal;
  }
  auto payload = read_payload(request, query_of(address));
  if (!payload) return payload.error();

  dispatch(app, CommandCall{std::move(command), std::move(*payload), app.window_handle(std::move(window)),
                            AppHandle(app.shared_from_this()), Responder(pending)});
  return std::nullopt;
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<AppState*>(data);
  std::shared_ptr<PendingAnswer> pending;
  guarded(
      "a page call",
      [&] {
        const CallHeaders headers = headers_of(request);
        pending = std::make_shared<PendingAnswer>(request, headers.origin.empty() ? "*" : std::string(headers.origin),
                                                  app.gui);
        if (auto refusal = take_call(app, request, pending, headers)) pending->finish(400, json_text(*refusal));
      },
      [&](const std::string& what) {
        if (pending) return pending->finish(500, json_text("the call failed: " + what));
        g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "the call failed");
        webkit_uri_scheme_request_finish_error(request, error);
      });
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
