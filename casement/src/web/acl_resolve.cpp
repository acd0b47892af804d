// Resolution of the permission declarations into the table that admits calls.
//
// The data: {"permissions": {namespace: {identifier: permission}}, "capabilities": [capability]}.
// A permission may allow commands, deny commands and include other permissions (which makes it a
// set). An identifier without a namespace ("allow-open") belongs to the application ("__app-acl__");
// "core:default" is "default" in "core", "core:path:default" is "default" in "core:path".
// A capability names permissions and the origins and labels that its commands are granted to.
#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>

#include "casement/acl.hpp"

namespace casement {
namespace {

using nlohmann::json;
using Failure = std::unexpected<std::string>;

constexpr std::string_view kAppNamespace = "__app-acl__";

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A misspelt key would otherwise be skipped without a word, and a grant silently lost.
std::expected<void, std::string> check_keys(const json& object, std::initializer_list<std::string_view> known,
                                            const std::string& where) {
  for (const auto& item : object.items()) {
    if (std::ranges::find(known, item.key()) == known.end()) {
      return Failure(where + ": unknown key " + in_quotes(item.key()));
    }
  }
  return {};
}

// An absent key is an empty list.
std::expected<std::vector<std::string>, std::string> text_list(const json& object, std::string_view key,
                                                               const std::string& where) {
  const auto found = object.find(key);
  if (found == object.end()) return std::vector<std::string>{};
  std::vector<std::string> texts;
  if (found->is_array()) {
    for (const json& element : *found) {
      if (!element.is_string()) break;
      texts.push_back(element.get_ref<const std::string&>());
    }
    if (texts.size() == found->size()) return texts;
  }
  return Failure(where + ": " + in_quotes(key) + " must be a list of texts");
}

// An absent key is false.
std::expected<bool, std::string> flag(const json& object, std::string_view key, const std::string& where) {
  const auto found = object.find(key);
  if (found == object.end()) return false;
  if (!found->is_boolean()) return Failure(where + ": " + in_quotes(key) + " must be true or false");
  return found->get<bool>();
}

// What the permissions of one capability come to.
struct CommandSet {
  std::set<std::string> allowed;
  std::set<std::string> denied;
};

class PermissionExpander {
 public:
  explicit PermissionExpander(const json& declarations) : declarations_(declarations) {}

  // Adds the commands of `identifier` and of every permission that it includes.
  std::expected<void, std::string> expand(const std::string& identifier, CommandSet& into) {
    const json* permission = find(identifier);
    if (permission == nullptr) return Failure("unknown permission " + in_quotes(identifier));
    const std::string where = "permission " + in_quotes(identifier);
    if (std::ranges::find(open_, identifier) != open_.end()) return Failure(where + " includes itself");
    if (!permission->is_object()) return Failure(where + " must be an object");
    if (auto keys = check_keys(*permission, {"description", "allow", "deny", "include"}, where); !keys) {
      return Failure(keys.error());
    }
    auto allow = text_list(*permission, "allow", where);
    if (!allow) return Failure(allow.error());
    auto deny = text_list(*permission, "deny", where);
    if (!deny) return Failure(deny.error());
    auto include = text_list(*permission, "include", where);
    if (!include) return Failure(include.error());

    into.allowed.insert(allow->begin(), allow->end());
    into.denied.insert(deny->begin(), deny->end());
    open_.push_back(identifier);
    for (const std::string& member : *include) {
      if (auto expanded = expand(member, into); !expanded) return expanded;
    }
    open_.pop_back();
    return {};
  }

 private:
  const json* find(std::string_view identifier) const {
    const std::size_t colon = identifier.rfind(':');
    const std::string_view space =
        colon == std::string_view::npos ? kAppNamespace : identifier.substr(0, colon);
    const std::string_view name = colon == std::string_view::npos ? identifier : identifier.substr(colon + 1);
    const auto permissions = declarations_.find(space);
    if (permissions == declarations_.end() || !permissions->is_object()) return nullptr;
    const auto permission = permissions->find(name);
    return permission == permissions->end() ? nullptr : &*permission;
  }

  const json& declarations_;
  std::vector<std::string> open_;  // the chain being expanded, to catch a set that includes itself
};

// Local content first when the capability has it on, then each remote pattern in order.
std::expected<std::vector<CommandGrant>, std::string> capability_grants(const json& capability,
                                                                        const std::string& where) {
  const auto local = flag(capability, "local", where);
  if (!local) return Failure(local.error());
  const auto remote = text_list(capability, "remote", where);
  if (!remote) return Failure(remote.error());
  const auto windows = text_list(capability, "windows", where);
  if (!windows) return Failure(windows.error());
  const auto webviews = text_list(capability, "webviews", where);
  if (!webviews) return Failure(webviews.error());

  std::vector<CommandGrant> grants;
  if (*local) grants.push_back({std::nullopt, *windows, *webviews});
  for (const std::string& text : *remote) {
    auto pattern = UrlPattern::parse(text);
    if (!pattern) return Failure(where + ": " + pattern.error());
    grants.push_back({std::move(*pattern), *windows, *webviews});
  }
  return grants;
}

}  // namespace

std::expected<PermissionTable, std::string> PermissionTable::resolve(const json& acl_data) {
  const std::string where = "permission data";
  if (!acl_data.is_object()) return Failure(where + " must be an object");
  if (auto keys = check_keys(acl_data, {"permissions", "capabilities"}, where); !keys)
    return Failure(keys.error());
  const auto declarations = acl_data.find("permissions");
  if (declarations == acl_data.end() || !declarations->is_object()) {
    return Failure(where + ": \"permissions\" must be an object");
  }
  const auto capabilities = acl_data.find("capabilities");
  if (capabilities == acl_data.end() || !capabilities->is_array()) {
    return Failure(where + ": \"capabilities\" must be a list");
  }

  PermissionExpander expander(*declarations);
  AllowedCommands allowed;
  DeniedCommands denied;
  for (std::size_t index = 0; index < capabilities->size(); ++index) {
    const json& capability = (*capabilities)[index];
    const std::string capability_where = "capability " + std::to_string(index + 1);
    if (!capability.is_object()) return Failure(capability_where + " must be an object");
    if (auto keys = check_keys(capability, {"permissions", "local", "remote", "windows", "webviews"},
                               capability_where);
        !keys) {
      return Failure(keys.error());
    }
    const auto identifiers = text_list(capability, "permissions", capability_where);
    if (!identifiers) return Failure(identifiers.error());
    CommandSet commands;
    for (const std::string& identifier : *identifiers) {
      if (auto expanded = expander.expand(identifier, commands); !expanded) {
        return Failure(capability_where + ": " + expanded.error());
      }
    }
    const auto grants = capability_grants(capability, capability_where);
    if (!grants) return Failure(grants.error());

    for (const std::string& command : commands.allowed) {
      std::vector<CommandGrant>& command_grants = allowed[command];
      command_grants.insert(command_grants.end(), grants->begin(), grants->end());
    }
    denied.insert(commands.denied.begin(), commands.denied.end());
  }
  return PermissionTable(std::move(allowed), std::move(denied));
}

std::expected<PermissionTable, std::string> PermissionTable::resolve_json_text(std::string_view acl_text) {
  const json acl_data = json::parse(acl_text, nullptr, /*allow_exceptions=*/false);
  if (acl_data.is_discarded()) return Failure("permission data is not valid JSON");
  return resolve(acl_data);
}

}  // namespace casement
