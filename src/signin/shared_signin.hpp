// Whether the sign-in shared by the maker's programs is on, and the start-up hand-off.
#pragma once

#include <string>

namespace kivor {

// Off only when KIVOR_SHARED_SIGNIN, trimmed, is exactly "0"; asked anew each time.
bool shared_signin_enabled();

// The address the main window opens first: a sign-in hand-off address or the panel URL.
std::string start_shared_session(const std::string& panel_url);

}  // namespace kivor
