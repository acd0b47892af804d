#include "casement/acl.hpp"

#include <algorithm>

namespace casement {

bool glob_match(std::string_view pattern, std::string_view text) noexcept {
  // Greedy, with one resume point: on a mismatch the latest "*" takes one more character. The
  // earlier stars never need to give anything back, so the work stays within pattern x text.
  constexpr std::size_t kNoStar = std::string_view::npos;
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = kNoStar;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != kNoStar) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

UrlPattern::UrlPattern(std::string text, std::string scheme, std::string host, bool any_subdomain)
    : text_(std::move(text)),
      scheme_(std::move(scheme)),
      host_(std::move(host)),
      any_subdomain_(any_subdomain) {}

std::expected<UrlPattern, std::string> UrlPattern::parse(std::string_view pattern) {
  const auto unsupported = [pattern](std::string_view why) {
    return std::unexpected("unsupported URL pattern \"" + std::string(pattern) + "\": " + std::string(why));
  };

  const std::size_t scheme_end = pattern.find("://");
  if (scheme_end == std::string_view::npos) return unsupported("it needs a scheme and a host");
  const std::string_view scheme = pattern.substr(0, scheme_end);
  std::string_view authority = pattern.substr(scheme_end + 3);
  const std::size_t authority_end = authority.find_first_of("/?#");
  if (authority_end != std::string_view::npos) {
    if (authority.substr(authority_end) != "/") {
      return unsupported("a path, query or fragment cannot be named; every one matches");
    }
    authority = authority.substr(0, authority_end);
  }
  const bool any_subdomain = authority.starts_with("*.");
  if (any_subdomain) authority.remove_prefix(2);
  // Wildcards elsewhere, groups, modifiers, credentials and IPv6 literals are pattern syntax we
  // do not offer; refusing them keeps a pattern from meaning more than it seems to.
  if (authority.find_first_of("*(){}+\\[]@") != std::string_view::npos) {
    return unsupported("the host must be literal, or \"*.\" followed by a domain");
  }

  // The URL parser canonicalises the scheme and host (case, IDNA) as it does for every page
  // address, and drops the port when it is the scheme's default.
  const std::optional<Url> probe = Url::parse(std::string(scheme) + "://" + std::string(authority) + "/");
  if (!probe || probe->host().empty()) return unsupported("the scheme or the host is not valid");
  if (probe->port()) return unsupported("only the scheme's default port is supported");
  return UrlPattern(std::string(pattern), probe->scheme(), probe->host(), any_subdomain);
}

bool UrlPattern::matches(const Url& url) const noexcept {
  if (url.scheme() != scheme_ || url.port()) return false;
  const std::string& host = url.host();
  if (!any_subdomain_) return host == host_;
  // At least one character, then ".", then the domain.
  return host.size() > host_.size() + 1 && host.ends_with(host_) &&
         host[host.size() - host_.size() - 1] == '.';
}

namespace {

bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label) noexcept {
  return std::ranges::any_of(patterns,
                             [label](const std::string& pattern) { return glob_match(pattern, label); });
}

bool origin_matches(const std::optional<UrlPattern>& remote_origin, const CallerOrigin& caller) noexcept {
  if (!remote_origin) return caller.is_local();
  const Url* address = caller.remote_address();
  return address != nullptr && remote_origin->matches(*address);
}

}  // namespace

bool CommandGrant::admits(std::string_view window_label, std::string_view webview_label,
                          const CallerOrigin& caller) const noexcept {
  return origin_matches(remote_origin, caller) && admits_labels(window_label, webview_label);
}

bool CommandGrant::admits_labels(std::string_view window_label, std::string_view webview_label) const noexcept {
  return any_glob_matches(window_patterns, window_label) || any_glob_matches(webview_patterns, webview_label);
}

bool PermissionTable::may_call_anything(std::string_view window_label, std::string_view webview_label) const noexcept {
  for (const auto& [command, grants] : allowed_) {
    if (denied_.contains(command)) continue;
    for (const CommandGrant& grant : grants) {
      if (grant.admits_labels(window_label, webview_label)) return true;
    }
  }
  return false;
}

std::expected<const CommandGrant*, std::string> PermissionTable::admit(std::string_view command,
                                                                       std::string_view window_label,
                                                                       std::string_view webview_label,
                                                                       const CallerOrigin& caller) const {
  if (!denied_.contains(command)) {
    if (const auto entry = allowed_.find(command); entry != allowed_.end()) {
      for (const CommandGrant& grant : entry->second) {
        if (grant.admits(window_label, webview_label, caller)) return &grant;
      }
    }
  }
  return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace casement
