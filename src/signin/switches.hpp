// The program switches of the shared sign-in.
#pragma once

#include <string>
#include <vector>

namespace kivor {

inline constexpr const char* SWITCH_SIGNIN_STATE = "--kivor-signin-state";
inline constexpr const char* SWITCH_SIGNOUT = "--kivor-signout";

// Whether any argument is one of the two switches (whole argument, exact).
bool has_signin_switch(const std::vector<std::string>& arguments);
// Does the switch's work, prints its result and ends the process.
[[noreturn]] void run_signin_switch(const std::vector<std::string>& arguments);

}  // namespace kivor
