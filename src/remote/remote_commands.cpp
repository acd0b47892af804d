#include "remote/remote_commands.hpp"

#include "remote/remote_engine.hpp"

namespace kivor {

namespace {

CommandAnswer null_answer(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return nullptr;
}

}  // namespace

CommandAnswer run_kivor_rd_info(CommandCall&) { return kivor_rd_info(shell_rd_setup()); }

CommandAnswer run_kivor_rd_start(CommandCall&) { return null_answer(kivor_rd_start(shell_rd_setup())); }

CommandAnswer run_kivor_rd_set_password(CommandCall& call) {
  auto password = ArgReader(call.payload, call.command).text("password");
  if (!password) return std::unexpected(password.error());
  return null_answer(kivor_rd_set_password(shell_rd_setup(), *password));
}

CommandAnswer run_kivor_rd_new_password(CommandCall&) {
  return null_answer(kivor_rd_new_password(shell_rd_setup()));
}

}  // namespace kivor
