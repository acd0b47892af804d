/*
 * Pins the text code of each sign-in error; an error made with other hands back the very code it
 * was given.
 */
#include "velmora/signin_error.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(SigninErrorTest, EachErrorHasItsCode) {
  EXPECT_EQ(signin_error_code(SigninError::busy()), "busy");
  EXPECT_EQ(signin_error_code(SigninError::refused()), "refused");
  EXPECT_EQ(signin_error_code(SigninError::no_vault()), "no-vault");
  EXPECT_EQ(signin_error_code(SigninError::other("bad-ticket")), "bad-ticket");
}

}  // namespace
}  // namespace velmora
