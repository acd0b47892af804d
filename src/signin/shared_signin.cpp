#include "signin/shared_signin.hpp"

#include <cstdlib>

#include "support/text.hpp"
#include "velmora/net/signin_dir.hpp"
#include "velmora/signin_log.hpp"
#include "velmora/signin_operations.hpp"

namespace kivor {

bool shared_signin_enabled() {
  const char* value = std::getenv("KIVOR_SHARED_SIGNIN");
  if (!value || !is_valid_utf8(value)) return true;
  return trim_unicode_space(value) != "0";
}

std::string start_shared_session(const std::string& panel_url) {
  if (!shared_signin_enabled()) {
    velmora::signin_log("start: off");
    return panel_url;
  }
  return velmora::start_shared_session(velmora::new_signin_context(velmora::resolve_signin_dir()), panel_url);
}

}  // namespace kivor
