#include "remote/remote_commands.hpp"

#include <string>
#include <utility>

#include "casement/app.hpp"
#include "remote/remote_engine.hpp"

namespace kivor {

// The engine and the other children are waited for on the blocking pool.

TaskAnswer run_kivor_rd_info(CommandCall& call) {
  return answer_from_blocking_pool(call.app.runtime(), [] { return kivor_rd_info(shell_rd_setup()); });
}

TaskAnswer run_kivor_rd_start(CommandCall& call) {
  return answer_from_blocking_pool(call.app.runtime(), [] { return kivor_rd_start(shell_rd_setup()); });
}

TaskAnswer run_kivor_rd_set_password(CommandCall& call) {
  auto password = ArgReader(call.payload, call.command).text("password");
  if (!password) co_return std::unexpected(password.error());
  auto set_password = [password = std::move(*password)] {
    return kivor_rd_set_password(shell_rd_setup(), password);
  };
  auto outcome = co_await call.app.runtime().blocking(set_password);
  co_return blocking_answer(std::move(outcome));
}

TaskAnswer run_kivor_rd_new_password(CommandCall& call) {
  return answer_from_blocking_pool(call.app.runtime(), [] { return kivor_rd_new_password(shell_rd_setup()); });
}

}  // namespace kivor
