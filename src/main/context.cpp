#include "main/context.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "casement/acl.hpp"
#include "casement/page_api.hpp"

extern const unsigned char kivor_app_config_json[];
extern const std::size_t kivor_app_config_json_size;
extern const unsigned char kivor_acl_json[];
extern const std::size_t kivor_acl_json_size;
extern const unsigned char kivor_stub_index_br[];
extern const std::size_t kivor_stub_index_br_size;
extern const unsigned char kivor_default_icon_rgba[];
extern const std::size_t kivor_default_icon_rgba_size;

namespace kivor {

namespace {

std::string_view text_of(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// major.minor.patch, each a decimal number without leading zeros.
bool is_semantic_version(std::string_view text) {
  int parts = 0;
  while (true) {
    const auto end = std::min(text.find('.'), text.size());
    const auto part = text.substr(0, end);
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (part.size() > 1 && part[0] == '0') return false;
    ++parts;
    if (end == text.size()) return parts == 3;
    text.remove_prefix(end + 1);
  }
}

std::expected<casement::Identity, std::string> read_identity(const nlohmann::json& config) {
  try {
    if (!is_semantic_version(config.at("package").at("version").get<std::string>())) {
      return std::unexpected("the compiled-in package version is not a semantic version");
    }
    return casement::Identity{config.at("productName").get<std::string>(), config.at("version").get<std::string>(),
                              config.at("identifier").get<std::string>()};
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string("the compiled-in configuration is damaged: ") + error.what());
  }
}

}  // namespace

std::expected<casement::AppContext, std::string> generate_app_context() {
  auto config = nlohmann::json::parse(text_of(kivor_app_config_json, kivor_app_config_json_size), nullptr, false);
  if (config.is_discarded()) return std::unexpected("the compiled-in configuration is not JSON");
  auto identity = read_identity(config);
  if (!identity) return std::unexpected(identity.error());
  auto permissions = casement::PermissionTable::resolve_json_text(text_of(kivor_acl_json, kivor_acl_json_size));
  if (!permissions) return std::unexpected("the compiled-in permission table is damaged: " + permissions.error());

  casement::AppContext context;
  context.identity = std::move(*identity);
  context.default_icon_rgba = {kivor_default_icon_rgba, kivor_default_icon_rgba_size};
  context.assets.emplace("/index.html",
                         casement::EmbeddedAsset{{kivor_stub_index_br, kivor_stub_index_br_size}, "text/html"});
  context.global_api = config.value(nlohmann::json::json_pointer("/app/withGlobalApi"), false);
  context.page_api_scripts.emplace_back(casement::page_api_script());
  context.permissions = std::make_shared<const casement::PermissionTable>(std::move(*permissions));
  context.native_event_prefixes = {"kivor://"};
  return context;
}

}  // namespace kivor
