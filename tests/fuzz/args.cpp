// The argument readers: for any arguments (JSON, or raw bytes when the input starts with a
// byte 0x01) every reader answers a value or a refusal that names the key and the command,
// and a refusal writes as JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "casement/json_text.hpp"
#include "fuzz_check.hpp"
#include "support/args.hpp"

namespace {

template <class T>
void check_answer(const kivor::ArgResult<T>& answer, const char* key) {
  if (answer) return;
  kivor::fuzz::check(answer.error().starts_with(std::string("invalid args `") + key + "` for command `fuzz`: "),
                     "a refusal names the key and the command");
  kivor::fuzz::check(!casement::json_text(answer.error()).empty(), "a refusal writes as JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  casement::Payload payload;
  if (size > 0 && data[0] == 0x01) {
    payload = casement::RawBytes{std::vector<std::uint8_t>(data + 1, data + size)};
  } else {
    auto arguments = nlohmann::json::parse(data, data + size, nullptr, false);
    if (arguments.is_discarded()) return 0;
    payload = std::move(arguments);
  }
  const kivor::ArgReader reader(payload, "fuzz");
  for (const char* key : {"a", "text", ""}) {
    check_answer(reader.text(key), key);
    check_answer(reader.text_view(key), key);
    check_answer(reader.optional_text(key), key);
    check_answer(reader.optional_double(key), key);
    check_answer(reader.optional_single(key), key);
    check_answer(reader.optional_unsigned(key), key);
  }
  return 0;
}
