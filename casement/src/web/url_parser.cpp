#include "web/url_parser.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "web/url_code_points.hpp"
#include "web/url_host.hpp"
#include "web/url_percent_encoding.hpp"

namespace casement {
namespace url_detail {
namespace {

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes = {{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special_scheme(std::string_view scheme) {
  const auto found = std::ranges::find(kSpecialSchemes, scheme, &SpecialScheme::name);
  return found == kSpecialSchemes.end() ? nullptr : &*found;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) { return find_special_scheme(scheme) != nullptr; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SpecialScheme* special = find_special_scheme(scheme);
  return special ? special->default_port : std::nullopt;
}

}  // namespace url_detail

namespace {

using namespace url_detail;

constexpr int kEof = -1;

// A Windows drive letter: an ASCII alpha, then ":" or "|"; normalized, with ":".
bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view text) {
  return text.size() >= 2 && is_windows_drive_letter(text.substr(0, 2)) &&
         (text.size() == 2 || std::string_view("/\\?#").find(text[2]) != std::string_view::npos);
}

// The length of the "." or "%2e" at the start of `segment`, or 0.
std::size_t leading_dot_length(std::string_view segment) {
  if (segment.starts_with('.')) return 1;
  return starts_with_ignoring_ascii_case(segment, "%2e") ? 3 : 0;
}

bool is_single_dot_segment(std::string_view segment) {
  const std::size_t dot = leading_dot_length(segment);
  return dot != 0 && dot == segment.size();
}

bool is_double_dot_segment(std::string_view segment) {
  const std::size_t dot = leading_dot_length(segment);
  return dot != 0 && is_single_dot_segment(segment.substr(dot));
}

// The first segment of a serialized (not opaque) path; "" when it has none.
std::string_view first_path_segment(std::string_view path) {
  if (path.empty()) return {};
  const std::size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// The slash that ends a path segment: "/", and in special URLs "\" too.
bool is_path_separator(int c, bool is_special) { return c == '/' || (is_special && c == '\\'); }

// The code points that end the authority, the host and the port.
bool ends_authority(int c, bool is_special) {
  return c == kEof || c == '?' || c == '#' || is_path_separator(c, is_special);
}

}  // namespace

std::optional<Url> UrlParser::basic_url_parse(std::string_view input, const Url* base) {
  // 1. Leading and trailing C0 controls and spaces do not count.
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  // 2, 3. Neither do tabs and newlines anywhere. Bytes that are not UTF-8 are read as U+FFFD,
  // as a page's lone surrogates are. Either means a copy; most inputs need none.
  std::string cleaned;
  const bool has_tab_or_newline =
      std::ranges::any_of(input, [](char c) { return is_ascii_tab_or_newline(c); });
  if (has_tab_or_newline || !is_valid_utf8(input)) {
    cleaned = repair_utf8(input);
    std::erase_if(cleaned, [](char c) { return is_ascii_tab_or_newline(c); });
    input = cleaned;
  }
  // 4-9. Run the state machine.
  UrlParser parser(input, base);
  if (!parser.run()) return std::nullopt;
  return std::move(parser.url_);
}

bool UrlParser::run() {
  // After each state, move on to the next code point, until one has seen the end of the input.
  for (;; ++pointer_) {
    const int c = pointer_ < std::ssize(input_) ? static_cast<unsigned char>(input_[pointer_]) : kEof;
    if (!run_state(c)) return false;
    if (pointer_ >= std::ssize(input_)) return true;
  }
}

bool UrlParser::run_state(int c) {
  switch (state_) {
    case State::kSchemeStart:
      return scheme_start_state(c);
    case State::kScheme:
      return scheme_state(c);
    case State::kNoScheme:
      return no_scheme_state(c);
    case State::kSpecialRelativeOrAuthority:
      return special_relative_or_authority_state(c);
    case State::kPathOrAuthority:
      return path_or_authority_state(c);
    case State::kRelative:
      return relative_state(c);
    case State::kRelativeSlash:
      return relative_slash_state(c);
    case State::kSpecialAuthoritySlashes:
      return special_authority_slashes_state(c);
    case State::kSpecialAuthorityIgnoreSlashes:
      return special_authority_ignore_slashes_state(c);
    case State::kAuthority:
      return authority_state(c);
    case State::kHost:
      return host_state(c);
    case State::kPort:
      return port_state(c);
    case State::kFile:
      return file_state(c);
    case State::kFileSlash:
      return file_slash_state(c);
    case State::kFileHost:
      return file_host_state(c);
    case State::kPathStart:
      return path_start_state(c);
    case State::kPath:
      return path_state(c);
    case State::kOpaquePath:
      return opaque_path_state(c);
    case State::kQuery:
      return query_state(c);
    case State::kFragment:
      return fragment_state(c);
  }
  return false;
}

bool UrlParser::scheme_start_state(int c) {
  // 1.
  if (is_ascii_alpha(c)) {
    buffer_ += to_ascii_lower(c);
    state_ = State::kScheme;
    return true;
  }
  // 2.
  state_ = State::kNoScheme;
  --pointer_;
  return true;
}

bool UrlParser::scheme_state(int c) {
  // 1.
  if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
    buffer_ += to_ascii_lower(c);
    return true;
  }
  // 3. Not a scheme after all: start over, without one.
  if (c != ':') {
    buffer_.clear();
    state_ = State::kNoScheme;
    pointer_ = -1;
    return true;
  }
  // 2.2-2.4.
  set_scheme(buffer_);
  buffer_.clear();
  // 2.5-2.9.
  if (url_.scheme_ == "file") {
    state_ = State::kFile;
  } else if (is_special_ && base_ && base_->scheme_ == url_.scheme_) {
    state_ = State::kSpecialRelativeOrAuthority;
  } else if (is_special_) {
    state_ = State::kSpecialAuthoritySlashes;
  } else if (remaining().starts_with('/')) {
    state_ = State::kPathOrAuthority;
    ++pointer_;
  } else {
    url_.opaque_path_ = true;
    state_ = State::kOpaquePath;
  }
  return true;
}

bool UrlParser::no_scheme_state(int c) {
  // 1. Only a fragment can be relative to a URL with an opaque path.
  if (!base_ || (base_->opaque_path_ && c != '#')) return false;
  // 2.
  if (base_->opaque_path_) {
    set_scheme(base_->scheme_);
    url_.path_ = base_->path_;
    url_.opaque_path_ = true;
    url_.query_ = base_->query_;
    start_fragment();
    return true;
  }
  // 3, 4.
  state_ = base_->scheme_ == "file" ? State::kFile : State::kRelative;
  --pointer_;
  return true;
}

bool UrlParser::special_relative_or_authority_state(int c) {
  // 1.
  if (c == '/' && remaining().starts_with('/')) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
    ++pointer_;
    return true;
  }
  // 2.
  state_ = State::kRelative;
  --pointer_;
  return true;
}

bool UrlParser::path_or_authority_state(int c) {
  // 1, 2.
  if (c == '/') {
    state_ = State::kAuthority;
  } else {
    state_ = State::kPath;
    --pointer_;
  }
  return true;
}

bool UrlParser::relative_state(int c) {
  // 2.
  set_scheme(base_->scheme_);
  // 3, 4.
  if (is_path_separator(c, is_special_)) {
    state_ = State::kRelativeSlash;
    return true;
  }
  // 5.1.
  copy_authority_from_base();
  url_.path_ = base_->path_;
  url_.query_ = base_->query_;
  // 5.2-5.4.
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != kEof) {
    url_.query_.reset();
    shorten_path();
    state_ = State::kPath;
    --pointer_;
  }
  return true;
}

bool UrlParser::relative_slash_state(int c) {
  // 1-3.
  if (is_special_ && (c == '/' || c == '\\')) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    state_ = State::kAuthority;
  } else {
    copy_authority_from_base();
    state_ = State::kPath;
    --pointer_;
  }
  return true;
}

bool UrlParser::special_authority_slashes_state(int c) {
  // 1, 2.
  if (c == '/' && remaining().starts_with('/')) {
    ++pointer_;
  } else {
    --pointer_;
  }
  state_ = State::kSpecialAuthorityIgnoreSlashes;
  return true;
}

bool UrlParser::special_authority_ignore_slashes_state(int c) {
  // 1, 2. Any number of slashes may come before the authority.
  if (c != '/' && c != '\\') {
    state_ = State::kAuthority;
    --pointer_;
  }
  return true;
}

bool UrlParser::authority_state(int c) {
  // 1. What came before is the credentials; an earlier "@" belongs to them.
  if (c == '@') {
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char code_point : buffer_) {
      if (code_point == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      percent_encode_byte(static_cast<unsigned char>(code_point), PercentEncodeSet::kUserinfo,
                          password_token_seen_ ? url_.password_ : url_.username_);
    }
    buffer_.clear();
    return true;
  }
  // 2. The end of the authority: read what followed the last "@" again, as the host.
  if (ends_authority(c, is_special_)) {
    if (at_sign_seen_ && buffer_.empty()) return false;
    pointer_ -= std::ssize(buffer_) + 1;
    buffer_.clear();
    state_ = State::kHost;
    return true;
  }
  // 3.
  buffer_ += static_cast<char>(c);
  return true;
}

bool UrlParser::host_state(int c) {
  // 2. A colon outside brackets ends the host and begins the port; 3. so does the end of the authority.
  const bool port_follows = c == ':' && !inside_brackets_;
  if (port_follows || ends_authority(c, is_special_)) {
    if (!port_follows) --pointer_;
    if (buffer_.empty() && (port_follows || is_special_)) return false;
    std::optional<std::string> host = parse_host(buffer_, !is_special_);
    if (!host) return false;
    url_.host_ = std::move(host);
    buffer_.clear();
    state_ = port_follows ? State::kPort : State::kPathStart;
    return true;
  }
  // 4.
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  buffer_ += static_cast<char>(c);
  return true;
}

bool UrlParser::port_state(int c) {
  // 1.
  if (is_ascii_digit(c)) {
    buffer_ += static_cast<char>(c);
    return true;
  }
  // 2.
  if (ends_authority(c, is_special_)) {
    if (!buffer_.empty()) {
      // Leading zeros are fine; a port above 65535 is not.
      std::uint32_t port = 0;
      for (char digit : buffer_) {
        port = port * 10 + (digit - '0');
        if (port > UINT16_MAX) return false;
      }
      const auto port16 = static_cast<std::uint16_t>(port);
      url_.port_ = default_port(url_.scheme_) == port16 ? std::nullopt : std::optional(port16);
      buffer_.clear();
    }
    state_ = State::kPathStart;
    --pointer_;
    return true;
  }
  // 3.
  return false;
}

bool UrlParser::file_state(int c) {
  // 1, 2.
  set_scheme("file");
  url_.host_ = "";
  // 3.
  if (c == '/' || c == '\\') {
    state_ = State::kFileSlash;
    return true;
  }
  // 4. Relative to a file base.
  if (base_ && base_->scheme_ == "file") {
    url_.host_ = base_->host_;
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query_.reset();
      // A drive letter starts a path of its own.
      if (!starts_with_windows_drive_letter(rest_from_pointer())) {
        shorten_path();
      } else {
        url_.path_.clear();
      }
      state_ = State::kPath;
      --pointer_;
    }
    return true;
  }
  // 5.
  state_ = State::kPath;
  --pointer_;
  return true;
}

bool UrlParser::file_slash_state(int c) {
  // 1.
  if (c == '/' || c == '\\') {
    state_ = State::kFileHost;
    return true;
  }
  // 2.1. A file base lends its host, and its drive letter unless the input has one.
  if (base_ && base_->scheme_ == "file") {
    url_.host_ = base_->host_;
    const std::string_view base_drive = first_path_segment(base_->path_);
    if (!starts_with_windows_drive_letter(rest_from_pointer()) &&
        is_normalized_windows_drive_letter(base_drive)) {
      append_path_segment(base_drive);
    }
  }
  // 2.2.
  state_ = State::kPath;
  --pointer_;
  return true;
}

bool UrlParser::file_host_state(int c) {
  // 2.
  if (!(c == kEof || c == '/' || c == '\\' || c == '?' || c == '#')) {
    buffer_ += static_cast<char>(c);
    return true;
  }
  // 1.
  --pointer_;
  // 1.1. "file://C:/" has a drive letter, not a host; the path state takes the buffer on.
  if (is_windows_drive_letter(buffer_)) {
    state_ = State::kPath;
    return true;
  }
  // 1.2.
  if (buffer_.empty()) {
    url_.host_ = "";
    state_ = State::kPathStart;
    return true;
  }
  // 1.3.
  std::optional<std::string> host = parse_host(buffer_, false);
  if (!host) return false;
  if (*host == "localhost") host->clear();
  url_.host_ = std::move(host);
  buffer_.clear();
  state_ = State::kPathStart;
  return true;
}

bool UrlParser::path_start_state(int c) {
  // 1.
  if (is_special_) {
    state_ = State::kPath;
    if (c != '/' && c != '\\') --pointer_;
    return true;
  }
  // 2-4.
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != kEof) {
    state_ = State::kPath;
    if (c != '/') --pointer_;
  }
  return true;
}

bool UrlParser::path_state(int c) {
  // 2.
  const bool slash = is_path_separator(c, is_special_);
  if (!(c == kEof || slash || c == '?' || c == '#')) {
    percent_encode_byte(static_cast<unsigned char>(c), PercentEncodeSet::kPath, buffer_);
    return true;
  }
  // 1.2-1.4. The segment ends: ".." goes up, "." stays; either leaves a directory when nothing follows.
  if (is_double_dot_segment(buffer_)) {
    shorten_path();
    if (!slash) append_path_segment("");
  } else if (is_single_dot_segment(buffer_)) {
    if (!slash) append_path_segment("");
  } else {
    if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
    append_path_segment(buffer_);
  }
  // 1.5-1.7.
  buffer_.clear();
  if (c == '?') start_query();
  if (c == '#') start_fragment();
  return true;
}

bool UrlParser::opaque_path_state(int c) {
  // 1-3.
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != kEof) {
    percent_encode_byte(static_cast<unsigned char>(c), PercentEncodeSet::kC0Control, url_.path_);
  }
  return true;
}

bool UrlParser::query_state(int c) {
  // 1-3. The query ends at "#". The buffer that gathers it before encoding is there for other
  // encodings than UTF-8, in which encoding byte by byte gives the same, so it is left out.
  if (c == '#') {
    start_fragment();
  } else if (c != kEof) {
    const PercentEncodeSet set = is_special_ ? PercentEncodeSet::kSpecialQuery : PercentEncodeSet::kQuery;
    percent_encode_byte(static_cast<unsigned char>(c), set, *url_.query_);
  }
  return true;
}

bool UrlParser::fragment_state(int c) {
  // 1.
  if (c != kEof) {
    percent_encode_byte(static_cast<unsigned char>(c), PercentEncodeSet::kFragment, *url_.fragment_);
  }
  return true;
}

std::string_view UrlParser::remaining() const {
  return pointer_ + 1 < std::ssize(input_) ? input_.substr(pointer_ + 1) : std::string_view();
}

std::string_view UrlParser::rest_from_pointer() const {
  return pointer_ < std::ssize(input_) ? input_.substr(pointer_) : std::string_view();
}

void UrlParser::set_scheme(std::string_view scheme) {
  url_.scheme_ = scheme;
  is_special_ = is_special_scheme(scheme);
}

void UrlParser::copy_authority_from_base() {
  url_.username_ = base_->username_;
  url_.password_ = base_->password_;
  url_.host_ = base_->host_;
  url_.port_ = base_->port_;
}

void UrlParser::start_query() {
  url_.query_.emplace();
  state_ = State::kQuery;
}

void UrlParser::start_fragment() {
  url_.fragment_.emplace();
  state_ = State::kFragment;
}

void UrlParser::append_path_segment(std::string_view segment) {
  url_.path_ += '/';
  url_.path_ += segment;
}

void UrlParser::shorten_path() {
  // 3. A file URL keeps its drive letter.
  const std::string_view path = url_.path_;
  if (url_.scheme_ == "file" && path.find('/', 1) == std::string_view::npos &&
      is_normalized_windows_drive_letter(first_path_segment(path))) {
    return;
  }
  // 4.
  const std::size_t last_slash = path.rfind('/');
  if (last_slash != std::string_view::npos) url_.path_.resize(last_slash);
}

}  // namespace casement
