// The permission table: which page commands a page may call, from which origins and in which
// windows. Built once at start-up from the application's declarations, read-only afterwards.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "casement/url.hpp"

namespace casement {

// "*" matches any run of characters, the empty run included; every other character matches
// itself, case-sensitively. There is no notion of path separators.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text) noexcept;

// A remote origin pattern: "https://app.example.com" or "https://*.example.com".
// The scheme and host are compared with the URL's; "*." before a domain admits every host under
// that domain at any depth, but not the domain itself. Only the scheme's default port matches.
// Credentials, path, query and fragment are not compared.
class UrlPattern {
 public:
  // Accepts a scheme, "://", a literal host or "*." and a domain, optionally the scheme's default
  // port, and no path beyond "/". Anything else is refused with a text that says why.
  [[nodiscard]] static std::expected<UrlPattern, std::string> parse(std::string_view pattern);

  [[nodiscard]] bool matches(const Url& url) const noexcept;

  // The pattern as it was written.
  const std::string& text() const noexcept { return text_; }

 private:
  UrlPattern(std::string text, std::string scheme, std::string host, bool any_subdomain);

  std::string text_;
  std::string scheme_;  // lower case, as Url::scheme()
  std::string host_;    // serialized as Url::host(); the domain when any_subdomain_
  bool any_subdomain_;
};

// Where a call comes from, as the transport sees it: the framework's own content, or a page at a
// remote address.
class CallerOrigin {
 public:
  [[nodiscard]] static CallerOrigin local() { return CallerOrigin(std::nullopt); }
  [[nodiscard]] static CallerOrigin remote(Url page_address) { return CallerOrigin(std::move(page_address)); }

  bool is_local() const noexcept { return !address_.has_value(); }
  // The calling page's address; null for local content.
  const Url* remote_address() const noexcept { return address_ ? &*address_ : nullptr; }

 private:
  explicit CallerOrigin(std::optional<Url> address) : address_(std::move(address)) {}

  std::optional<Url> address_;
};

// One way in which a command may be called.
struct CommandGrant {
  std::optional<UrlPattern> remote_origin;    // empty: local content only
  std::vector<std::string> window_patterns;   // globs over the calling window's label
  std::vector<std::string> webview_patterns;  // globs over the calling webview's label

  // The origin must match, and then the window label or the webview label one of its patterns.
  [[nodiscard]] bool admits(std::string_view window_label, std::string_view webview_label,
                            const CallerOrigin& caller) const noexcept;
  // The window label or the webview label matches one of its patterns, whatever the origin.
  [[nodiscard]] bool admits_labels(std::string_view window_label, std::string_view webview_label) const noexcept;
};

// Lets the tables below be searched by string_view without building a string.
struct TransparentStringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

class PermissionTable {
 public:
  using AllowedCommands =
      std::unordered_map<std::string, std::vector<CommandGrant>, TransparentStringHash, std::equal_to<>>;
  using DeniedCommands = std::unordered_set<std::string, TransparentStringHash, std::equal_to<>>;

  // Resolves the declarations: every capability's permission identifiers are expanded through
  // the permission sets to commands, and each allowed command receives one grant per origin of
  // the capability (local content first when it is on, then each remote pattern in order).
  // Unknown identifiers, malformed data and patterns that do not parse are errors.
  [[nodiscard]] static std::expected<PermissionTable, std::string> resolve(const nlohmann::json& acl_data);
  // The same, from the declarations as JSON text.
  [[nodiscard]] static std::expected<PermissionTable, std::string> resolve_json_text(
      std::string_view acl_text);

  // The first grant that admits the call; otherwise "Command <name> not allowed by ACL".
  // A denied command is refused whatever its grants.
  [[nodiscard]] std::expected<const CommandGrant*, std::string> admit(std::string_view command,
                                                                      std::string_view window_label,
                                                                      std::string_view webview_label,
                                                                      const CallerOrigin& caller) const;

  // Whether some page in a window and webview of these labels could be admitted to some
  // command, from some origin.
  [[nodiscard]] bool may_call_anything(std::string_view window_label, std::string_view webview_label) const noexcept;

  const AllowedCommands& allowed_commands() const noexcept { return allowed_; }
  const DeniedCommands& denied_commands() const noexcept { return denied_; }

 private:
  PermissionTable(AllowedCommands allowed, DeniedCommands denied)
      : allowed_(std::move(allowed)), denied_(std::move(denied)) {}

  AllowedCommands allowed_;
  DeniedCommands denied_;
};

}  // namespace casement
