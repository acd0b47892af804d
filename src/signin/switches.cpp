#include "signin/switches.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kivor {

bool has_signin_switch(const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& a) { return a == SWITCH_SIGNIN_STATE || a == SWITCH_SIGNOUT; });
}

void run_signin_switch(const std::vector<std::string>&) {
  // The sign-in operations that these switches run are not part of this build yet.
  std::fputs("not implemented\n", stderr);
  std::exit(2);
}

}  // namespace kivor
