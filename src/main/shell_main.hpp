#pragma once

namespace kivor {

// The program's main function; ends the process, never returns.
[[noreturn]] void shell_main(int argc, char** argv);

}  // namespace kivor
