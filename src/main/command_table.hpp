// The page commands of the shell: each one reads its arguments and runs its body.
#pragma once

#include "casement/ipc.hpp"
#include "main/args.hpp"

namespace kivor {

using casement::CommandAnswer;
using casement::CommandCall;

// The answer of a command whose body this build does not have yet.
inline CommandAnswer not_implemented() { return std::unexpected("not implemented"); }

// Reads every argument first, so that a command without its body still
// refuses bad arguments as the finished command will.
template <class... Reads>
CommandAnswer not_implemented_after_reading(Reads... reads) {
  std::optional<std::string> first_error;
  auto read_one = [&](auto& read) {
    if (first_error) return;
    if (auto value = read(); !value) first_error = value.error();
  };
  (read_one(reads), ...);
  if (first_error) return std::unexpected(*first_error);
  return not_implemented();
}

// Downloads, the shell update and catalogue programs.
CommandAnswer run_kivor_update_begin(CommandCall& call);
CommandAnswer run_kivor_update_chunk(CommandCall& call);
CommandAnswer run_kivor_update_install(CommandCall& call);
CommandAnswer run_kivor_solvak_begin(CommandCall& call);
CommandAnswer run_kivor_solvak_chunk(CommandCall& call);
CommandAnswer run_kivor_solvak_cancel(CommandCall& call);
CommandAnswer run_kivor_solvak_install(CommandCall& call);
CommandAnswer run_kivor_solvak_installed(CommandCall& call);
CommandAnswer run_kivor_solvak_launch(CommandCall& call);

}  // namespace kivor
