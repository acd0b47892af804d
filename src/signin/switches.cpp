#include "signin/switches.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "velmora/net/keyring_store.hpp"
#include "velmora/net/signin_dir.hpp"
#include "velmora/signin_operations.hpp"

namespace kivor {

namespace {

bool has_argument(const std::vector<std::string>& arguments, const char* wanted) {
  return std::ranges::find(arguments, wanted) != arguments.end();
}

// A keyring that fails counts as nobody signed in.
int print_signin_state(const velmora::SigninContext& context) {
  const auto stored = velmora::read_shared_record(context);
  const bool signed_in = stored && stored->has_value();
  std::printf("shared sign-in: %s\n", signed_in ? "signed in" : "signed out");
  return 0;
}

int sign_out_and_print(const velmora::SigninContext& context) {
  const auto outcome = velmora::sign_out_everywhere(context);
  if (!outcome) {
    std::fprintf(stderr, "shared sign-in: sign-out failed (%s)\n",
                 velmora::signin_error_code(outcome.error()).c_str());
    return 2;
  }
  std::printf("shared sign-in: signed out (%s)\n", *outcome ? "record removed" : "no record");
  return 0;
}

}  // namespace

bool has_signin_switch(const std::vector<std::string>& arguments) {
  return has_argument(arguments, SWITCH_SIGNIN_STATE) || has_argument(arguments, SWITCH_SIGNOUT);
}

void run_signin_switch(const std::vector<std::string>& arguments) {
  int exit_code;
  {
    const velmora::SigninContext context = velmora::new_signin_context(velmora::resolve_signin_dir());
    exit_code = has_argument(arguments, SWITCH_SIGNIN_STATE) ? print_signin_state(context)
                                                             : sign_out_and_print(context);
  }
  std::fflush(nullptr);
  std::_Exit(exit_code);
}

}  // namespace kivor
