/*
 * Sends JSON POST requests through libcurl's multi interface, which lets a transfer stop after the
 * reply's head and go on later for the body. build_signin_http_client configures one prototype
 * handle, and post_json duplicates it for each request. drive then runs the transfer while the
 * header and body callbacks record progress in a CurlTransfer. The HttpReply takes over that
 * CurlTransfer, and read_body drives the same transfer to its end under a new deadline.
 */
#include "velmora/net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace velmora {

namespace detail {

namespace {

using std::chrono::steady_clock;

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// The static makes the global initialisation run once, even with several threads arriving
// together. Its result is kept, so a failure is not retried and make_prototype keeps returning
// null.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace

// The configured handle that every request of one client starts from.
struct CurlPrototype {
  EasyHandle easy;
  std::mutex mutex;  // duplicating reads the handle, so requests from several threads take turns

  EasyHandle duplicate() {
    std::lock_guard lock(mutex);
    return EasyHandle(curl_easy_duphandle(easy.get()));
  }
};

// One request, driven on the calling thread. The head and the body are read in two
// separate stretches, each with its own deadline.
struct CurlTransfer {
  // Members are destroyed in reverse order, so the header list and the multi handle go before the
  // easy handle. The destructor body runs ahead of that and detaches the easy handle while both
  // handles are still alive.
  EasyHandle easy;
  std::unique_ptr<CURLM, MultiCleanup> multi;
  std::unique_ptr<curl_slist, ListCleanup> headers;
  std::chrono::milliseconds body_timeout{};
  char error_text[CURL_ERROR_SIZE] = {};

  bool location_in_block = false;  // the header block being read names a redirect target
  bool head_complete = false;      // the final reply's head is in
  long status = 0;
  std::string body;
  bool finished = false;
  CURLcode result = CURLE_OK;

  ~CurlTransfer() {
    if (multi && easy) curl_multi_remove_handle(multi.get(), easy.get());
  }
};

namespace {

// Only `text` is folded to lower case, so `prefix` must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::ranges::equal(text.substr(0, prefix.size()), prefix,
                            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; });
}

// libcurl hands over every header block: interim 1xx replies and the redirects it
// follows come before the final reply, whose end is the end of the head.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<CurlTransfer*>(user);
  const std::string_view line(data, size * count);
  // Header lines can still arrive after the final head, as trailers of a chunked body; they must
  // not change the recorded status.
  if (transfer.head_complete) return line.size();
  if (line.starts_with("HTTP/")) {
    transfer.location_in_block = false;
  } else if (starts_with_ignoring_case(line, "location:")) {
    transfer.location_in_block = true;
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // A 100 block is interim, and a 302 with a Location is expected to be followed, so both are
    // passed over. A 200, or a 302 without a Location, ends the head.
    const bool interim = status < 200;
    const bool followed = status >= 300 && status < 400 && transfer.location_in_block;
    if (!interim && !followed) {
      transfer.head_complete = true;
      transfer.status = status;
    }
  }
  return line.size();
}

// Bytes that come before the final head are dropped but still reported as consumed, because
// libcurl aborts a transfer whose callback returns a smaller count.
std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<CurlTransfer*>(user);
  if (transfer.head_complete) transfer.body.append(data, size * count);
  return size * count;
}

// Failed means that the multi interface itself gave an error. A network or TLS error of the
// request arrives as Finished, with the reason in CurlTransfer::result.
enum class Progress { Reached, Finished, TimedOut, Failed };

// Runs the transfer until `reached()` holds, it finishes, or `deadline` passes.
template <class Condition>
Progress drive(CurlTransfer& transfer, steady_clock::time_point deadline, Condition reached) {
  for (;;) {
    int running = 0;
    if (curl_multi_perform(transfer.multi.get(), &running) != CURLM_OK) return Progress::Failed;
    int queued = 0;
    // Each multi handle here carries one easy handle, so a DONE message can only be about this
    // transfer.
    while (CURLMsg* message = curl_multi_info_read(transfer.multi.get(), &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      transfer.finished = true;
      transfer.result = message->data.result;
    }
    // A short reply may deliver its head and finish in the same step. Testing the condition first
    // reports Reached then, and `finished` stays set so that read_body knows there is nothing left
    // to drive.
    if (reached()) return Progress::Reached;
    if (transfer.finished) return Progress::Finished;
    const auto now = steady_clock::now();
    if (now >= deadline) return Progress::TimedOut;
    // Rounding up turns a remaining 0.4 ms into a 1 ms wait; rounding down would give 0 and spin
    // until the deadline. The cap of 1000 ms keeps the value within an int, so 3,500 ms left is
    // waited out in several rounds.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    const int wait_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1000));
    if (curl_multi_poll(transfer.multi.get(), nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
      return Progress::Failed;
    }
  }
}

// Prefers the detailed message libcurl wrote into the error buffer and falls back to the general
// text of the result code.
std::string failure_text(const CurlTransfer& transfer) {
  if (transfer.error_text[0] != '\0') return transfer.error_text;
  return curl_easy_strerror(transfer.result);
}

// A value a header may carry: no control character other than tab, and no DEL.
bool is_header_value_safe(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below 0x20
    // without this cast. Carriage return and line feed are refused here, so a value cannot begin a
    // header line of its own.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

// Returns null as soon as one option is refused, so a prototype is never half configured.
// Suppressing the CONNECT headers matters to on_header_line, which would otherwise take a proxy's
// 200 block for the final head.
std::unique_ptr<CurlPrototype> make_prototype(const HttpClientSettings& settings) {
  if (!curl_ready()) return nullptr;
  auto prototype = std::make_unique<CurlPrototype>();
  prototype->easy.reset(curl_easy_init());
  CURL* easy = prototype->easy.get();
  if (!easy) return nullptr;
  // Only https, also after a redirect, so neither a body nor a token ever travels in the clear.
  bool ok = curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  if (ok && settings.connect_timeout) {
    ok = curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                          static_cast<long>(settings.connect_timeout->count())) == CURLE_OK;
  }
  if (ok && settings.user_agent) {
    ok = curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent->c_str()) == CURLE_OK;
  }
  if (ok && !settings.ca_file.empty()) {
    ok = curl_easy_setopt(easy, CURLOPT_CAINFO, settings.ca_file.c_str()) == CURLE_OK;
  }
  if (!ok) return nullptr;
  return prototype;
}

// The origin and the certificate file are carried over, so the fallback talks to the same server
// under the same trust setting; only time-outs and the user agent change.
HttpClientSettings fallback_settings(const HttpClientSettings& wanted) {
  HttpClientSettings fallback;
  fallback.origin = wanted.origin;
  fallback.ca_file = wanted.ca_file;
  fallback.connect_timeout.reset();
  fallback.head_timeout = fallback.body_timeout = std::chrono::seconds(30);
  fallback.user_agent.reset();
  return fallback;
}

bool append_header(std::unique_ptr<curl_slist, ListCleanup>& list, const std::string& line) {
  // On failure the append returns null and leaves the old list intact, still owned by `list`. On
  // success the result contains the old nodes, so ownership is released first; a plain reset would
  // free nodes that are still in use.
  curl_slist* extended = curl_slist_append(list.get(), line.c_str());
  if (!extended) return false;
  list.release();
  list.reset(extended);
  return true;
}

}  // namespace

}  // namespace detail

using detail::CurlTransfer;
using std::chrono::steady_clock;

HttpReply::HttpReply(std::unique_ptr<CurlTransfer> transfer) : transfer_(std::move(transfer)) {}
// The special members are defined here because CurlTransfer is an incomplete type in the header,
// and unique_ptr needs the full type to delete it.
HttpReply::HttpReply(HttpReply&&) noexcept = default;
HttpReply& HttpReply::operator=(HttpReply&&) noexcept = default;
HttpReply::~HttpReply() = default;

long HttpReply::status() const { return transfer_->status; }

// The condition never holds, so drive runs until the transfer finishes, fails or times out. The
// time-out counts from this call, not from the request. A connection cut halfway gives an error
// rather than the partial text, and a successful call moves the body out.
std::expected<std::string, std::string> HttpReply::read_body() {
  CurlTransfer& transfer = *transfer_;
  if (!transfer.finished) {
    const auto progress =
        detail::drive(transfer, steady_clock::now() + transfer.body_timeout, [] { return false; });
    if (progress == detail::Progress::TimedOut) return std::unexpected("the body did not arrive in time");
    if (progress == detail::Progress::Failed) return std::unexpected("the transfer failed");
  }
  if (transfer.result != CURLE_OK) return std::unexpected(detail::failure_text(transfer));
  return std::move(transfer.body);
}

HttpClient::HttpClient(HttpClientSettings settings, std::unique_ptr<detail::CurlPrototype> prototype)
    : settings_(std::move(settings)), prototype_(std::move(prototype)) {}
HttpClient::~HttpClient() = default;

std::expected<HttpReply, std::string> HttpClient::post_json(std::string_view path, std::string_view body,
                                                            std::span<const HttpHeader> headers) const {
  // The deadline is fixed before the set-up work, so that work counts against the head time-out
  // too.
  const auto deadline = steady_clock::now() + settings_.head_timeout;
  for (const HttpHeader& header : headers) {
    if (!detail::is_header_value_safe(header.value)) {
      return std::unexpected("a header value holds a byte that headers may not carry");
    }
  }
  if (!prototype_) return std::unexpected("the HTTP client could not be built");

  // libcurl keeps raw pointers to this object for the callbacks and the error buffer. It lives on
  // the heap so that its address stays the same when the HttpReply is moved.
  auto transfer = std::make_unique<CurlTransfer>();
  transfer->body_timeout = settings_.body_timeout;
  transfer->easy = prototype_->duplicate();
  transfer->multi.reset(curl_multi_init());
  if (!transfer->easy || !transfer->multi) return std::unexpected("out of memory");

  // An empty Expect keeps libcurl from holding a larger body back for a 100 reply.
  bool ok = detail::append_header(transfer->headers, "Content-Type: application/json") &&
            detail::append_header(transfer->headers, "Expect:");
  for (const HttpHeader& header : headers) {
    ok = ok && detail::append_header(transfer->headers,
                                     std::string(header.name) + ": " + std::string(header.value));
  }
  if (!ok) return std::unexpected("out of memory");

  CURL* easy = transfer->easy.get();
  const std::string url = settings_.origin + std::string(path);
  // The size must be set before COPYPOSTFIELDS, which uses it to know how much to copy; `body` is
  // a view and need not end in a zero byte. The copy is needed because the transfer can outlive
  // this call.
  ok =
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.data()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, detail::on_header_line) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, detail::on_body_data) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get()) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_text) == CURLE_OK &&
      curl_multi_add_handle(transfer->multi.get(), easy) == CURLM_OK;
  if (!ok) return std::unexpected("the request could not be set up");

  CurlTransfer& running = *transfer;
  switch (detail::drive(running, deadline, [&] { return running.head_complete; })) {
    case detail::Progress::Reached:
      break;
    case detail::Progress::Finished:
      if (running.result != CURLE_OK) return std::unexpected(detail::failure_text(running));
      // The last reply looked like a redirect, but libcurl did not follow it.
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &running.status);
      // on_body_data stored nothing while this flag was false, so read_body returns an empty text
      // for such a reply.
      running.head_complete = true;
      break;
    case detail::Progress::TimedOut:
      // Returning here destroys the transfer, which detaches the handle and ends the request.
      return std::unexpected("no reply head arrived in time");
    case detail::Progress::Failed:
      return std::unexpected("the transfer failed");
  }
  return HttpReply(std::move(transfer));
}

std::shared_ptr<HttpClient> build_signin_http_client(HttpClientSettings settings) {
  auto prototype = detail::make_prototype(settings);
  if (!prototype) {
    // The replaced settings are also the ones the client keeps, so post_json applies the 30 s
    // time-outs. If the second try fails as well, the client is still built, with a null prototype
    // that post_json checks for.
    settings = detail::fallback_settings(settings);
    prototype = detail::make_prototype(settings);
  }
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(settings), std::move(prototype)));
}

}  // namespace velmora
