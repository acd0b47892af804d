/*
 * Gives a sign-in error its short text code: fixed for three kinds, while `Other` brings its own
 * in `other_code`.
 */
#include "velmora/signin_error.hpp"

namespace velmora {

std::string signin_error_code(const SigninError& error) {
  switch (error.kind) {
    case SigninError::Kind::Busy:
      return "busy";
    case SigninError::Kind::Refused:
      return "refused";
    case SigninError::Kind::NoVault:
      return "no-vault";
    case SigninError::Kind::Other:
      break;
  }
  return error.other_code;
}

}  // namespace velmora
