#include "casement/page_api.hpp"

#include <cstddef>

extern const unsigned char casement_api_js[];
extern const std::size_t casement_api_js_size;

namespace casement {

std::string_view page_api_script() {
  return {reinterpret_cast<const char*>(casement_api_js), casement_api_js_size};
}

}  // namespace casement
