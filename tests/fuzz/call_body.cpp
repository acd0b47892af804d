// The body of a page call, in each of its three forms (the first byte chooses): reading never
// fails badly, JSON reads as nlohmann reads it, and what was read writes back as JSON.
#include <cstddef>
#include <cstdint>
#include <string>

#include "call_payload.hpp"
#include "casement/json_text.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  casement::detail::CallBodyForm form;
  if (data[0] % 3 == 1) form.raw_bytes = true;
  if (data[0] % 3 == 2) form.sole_text_member = "data";
  const auto payload = casement::detail::parse_call_payload(body, form);
  if (form.raw_bytes) {
    kivor::fuzz::check(payload && std::get<casement::RawBytes>(*payload).bytes.size() == body.size(),
                       "raw bytes arrive whole");
    return 0;
  }
  if (form.sole_text_member) {
    kivor::fuzz::check(payload.has_value() == casement::detail::is_utf8_text(body), "a sole text is taken when UTF-8");
    if (payload) kivor::fuzz::check(std::get<nlohmann::json>(*payload)["data"] == body, "a sole text arrives whole");
    return 0;
  }
  const auto reference = body.empty() ? nlohmann::json(nullptr) : nlohmann::json::parse(body, nullptr, false);
  kivor::fuzz::check(payload.has_value() == !reference.is_discarded(), "JSON is taken as nlohmann takes it");
  if (!payload) return 0;
  const auto& value = std::get<nlohmann::json>(*payload);
  kivor::fuzz::check(value == reference, "JSON reads as nlohmann reads it");
  // Once written, the value reads back as itself (a first writing turns 1e400 into null).
  const auto written = nlohmann::json::parse(casement::json_text(value), nullptr, false);
  kivor::fuzz::check(!written.is_discarded(), "what was read writes back as JSON");
  kivor::fuzz::check(nlohmann::json::parse(casement::json_text(written), nullptr, false) == written,
                     "written JSON reads back as itself");
  return 0;
}
