// The basic URL parser, and the special schemes it knows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "casement/url.hpp"

namespace casement {

namespace url_detail {

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace url_detail

// The state machine of the basic URL parser, without a state override (this Url has no setters)
// and always in UTF-8.
class UrlParser {
 public:
  [[nodiscard]] static std::optional<Url> basic_url_parse(std::string_view input, const Url* base);

 private:
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  UrlParser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  [[nodiscard]] bool run();
  [[nodiscard]] bool run_state(int c);

  // One function per state; each takes c (a byte of the input, or kEof) and returns false when
  // the input is not a URL.
  [[nodiscard]] bool scheme_start_state(int c);
  [[nodiscard]] bool scheme_state(int c);
  [[nodiscard]] bool no_scheme_state(int c);
  [[nodiscard]] bool special_relative_or_authority_state(int c);
  [[nodiscard]] bool path_or_authority_state(int c);
  [[nodiscard]] bool relative_state(int c);
  [[nodiscard]] bool relative_slash_state(int c);
  [[nodiscard]] bool special_authority_slashes_state(int c);
  [[nodiscard]] bool special_authority_ignore_slashes_state(int c);
  [[nodiscard]] bool authority_state(int c);
  [[nodiscard]] bool host_state(int c);
  [[nodiscard]] bool port_state(int c);
  [[nodiscard]] bool file_state(int c);
  [[nodiscard]] bool file_slash_state(int c);
  [[nodiscard]] bool file_host_state(int c);
  [[nodiscard]] bool path_start_state(int c);
  [[nodiscard]] bool path_state(int c);
  [[nodiscard]] bool opaque_path_state(int c);
  [[nodiscard]] bool query_state(int c);
  [[nodiscard]] bool fragment_state(int c);

  // The input after c, and from c on.
  std::string_view remaining() const;
  std::string_view rest_from_pointer() const;

  void set_scheme(std::string_view scheme);
  void copy_authority_from_base();
  void start_query();
  void start_fragment();
  void append_path_segment(std::string_view segment);
  void shorten_path();

  std::string_view input_;
  const Url* base_;
  Url url_;
  bool is_special_ = false;  // url_'s scheme is special
  State state_ = State::kSchemeStart;
  std::ptrdiff_t pointer_ = 0;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace casement
