// The test program's own entry: it also plays the second process of some tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "test_support.hpp"

int main(int argc, char** argv) {
  // A child that ends early must not end the tests that write to it.
  std::signal(SIGPIPE, SIG_IGN);
  if (const auto exit_code = velmora_test::run_requested_helper_mode()) return *exit_code;
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
