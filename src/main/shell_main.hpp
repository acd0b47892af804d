#pragma once

#include <string>

#include "casement/app.hpp"

namespace kivor {

// What start-up fixes before the framework exists.
struct ShellStart {
  casement::AppContext context;
  std::string title;
  std::string panel_url;
};

// Builds the context on its large-stack thread, honours the sign-in switches
// (which end the process), sets the WebKit defaults, chooses the panel URL and
// the title. Fatal failures abort.
ShellStart prepare_shell_start(int argc, char** argv);

// The set-up hook with its two captures.
casement::SetupHook shell_setup_hook(std::string title, std::string panel_url);

// Builds the application with handle_invoke and `setup`, runs its event loop
// and ends the process with the loop's exit code.
[[noreturn]] void run_shell(casement::AppContext context, casement::SetupHook setup);

// The program's main function; ends the process, never returns.
[[noreturn]] void shell_main(int argc, char** argv);

}  // namespace kivor
