// The stored-record reader: any stored text reads as a record or as none, and a record it
// reads writes back as a text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "velmora/shared_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = velmora::decode_shared_record(text);
  if (!record) return 0;
  kivor::fuzz::check(velmora::new_shared_record(record->user_id, record->refresh_token).has_value(),
                     "a record read keeps the rules of its texts");
  kivor::fuzz::check(velmora::decode_shared_record(velmora::encode_shared_record(*record)) == record,
                     "a record read writes back as itself");
  return 0;
}
