// The failure of a sign-in operation, as the page commands answer it and the
// sign-out switch prints it.
#pragma once

#include <string>
#include <utility>

namespace velmora {

struct SigninError {
  enum class Kind { Busy, Refused, NoVault, Other };

  Kind kind = Kind::Other;
  std::string other_code;  // the code of an `Other` ("bad-token", "unavailable", ...); empty otherwise

  [[nodiscard]] static SigninError busy() { return {Kind::Busy, {}}; }
  [[nodiscard]] static SigninError refused() { return {Kind::Refused, {}}; }
  [[nodiscard]] static SigninError no_vault() { return {Kind::NoVault, {}}; }
  [[nodiscard]] static SigninError other(std::string code) { return {Kind::Other, std::move(code)}; }

  friend bool operator==(const SigninError&, const SigninError&) = default;
};

// "busy", "refused", "no-vault", or the code an `Other` carries.
[[nodiscard]] std::string signin_error_code(const SigninError& error);

}  // namespace velmora
