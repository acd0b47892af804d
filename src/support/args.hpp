// Reading a page command's named arguments, with the errors that pages see.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "casement/ipc.hpp"

namespace kivor {

template <class T>
using ArgResult = std::expected<T, std::string>;

class ArgReader {
 public:
  ArgReader(const casement::Payload& payload, std::string_view command) : payload_(payload), command_(command) {}

  ArgResult<std::string> text(const char* key) const;
  // The same without a copy; valid while the payload lives (chunks are megabytes).
  ArgResult<std::string_view> text_view(const char* key) const;
  ArgResult<std::optional<std::string>> optional_text(const char* key) const;
  ArgResult<std::optional<double>> optional_double(const char* key) const;
  ArgResult<std::optional<float>> optional_single(const char* key) const;
  ArgResult<std::optional<std::uint64_t>> optional_unsigned(const char* key) const;

 private:
  // The value under `key`: null for absent, or an argument error.
  ArgResult<const nlohmann::json*> lookup(const char* key) const;
  std::string error(const char* key, const std::string& reason) const;

  const casement::Payload& payload_;
  std::string_view command_;
};

// How a JSON reader describes a value it did not expect: "invalid type: integer `5`, expected a string".
std::string mismatch_description(const nlohmann::json& found, std::string_view expected);

}  // namespace kivor
