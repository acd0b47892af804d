#include "local_content.hpp"

#include <brotli/decode.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "callback_guard.hpp"
#include "scheme_response.hpp"

namespace casement::detail {

namespace {

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[16384];
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  BrotliDecoderResult result;
  do {
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(decoder);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

void serve(WebKitURISchemeRequest* request, const AppContext& context) {
  const auto& assets = context.assets;
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  auto found = assets.find(path);
  if (found == assets.end()) return finish_with(request, 404, "text/plain", "not found");
  auto body = brotli_decode(found->second.brotli);
  if (!body) return finish_with(request, 500, "text/plain", "the embedded asset is damaged");
  finish_with(request, 200, found->second.mime_type.c_str(), std::move(*body));
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  guarded(
      "serving an asset", [&] { serve(request, *static_cast<const AppContext*>(data)); },
      [&](const std::string&) { finish_with(request, 500, "text/plain", "the asset could not be served"); });
}

}  // namespace

void register_local_content(WebKitWebContext* web_context, const AppContext& context) {
  webkit_web_context_register_uri_scheme(web_context, LOCAL_SCHEME, serve_asset,
                                         const_cast<AppContext*>(&context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, LOCAL_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, LOCAL_SCHEME);
}

}  // namespace casement::detail
