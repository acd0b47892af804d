// The page commands of the shell: each one reads its arguments and runs its body.
#pragma once

#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "casement/ipc.hpp"
#include "casement/runtime.hpp"
#include "support/args.hpp"

namespace kivor {

using casement::CommandAnswer;
using casement::CommandCall;

// The body of a task command: a coroutine on the run-time's workers.
using TaskAnswer = casement::Task<CommandAnswer>;

// The answer of awaited blocking work that gives a value or an error text; work
// that the run-time dropped answers the run-time's text. No value answers null.
template <class T>
CommandAnswer blocking_answer(std::expected<std::expected<T, std::string>, std::string> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (!*outcome) return std::unexpected(std::move(outcome->error()));
  if constexpr (std::is_void_v<T>) {
    return nullptr;
  } else {
    return nlohmann::json(std::move(**outcome));
  }
}

// A task that runs `work` (giving a value or an error text) on the blocking pool
// and answers its result.
template <class Work>
TaskAnswer answer_from_blocking_pool(casement::Runtime& runtime, Work work) {
  auto outcome = co_await runtime.blocking(work);
  co_return blocking_answer(std::move(outcome));
}

// Awaits `task` and answers what it gives through `responder`; a task that
// throws answers the exception's text.
inline casement::Task<void> respond_when_done(TaskAnswer task, casement::Responder responder) {
  CommandAnswer answer = std::unexpected(std::string("the command failed"));
  try {
    answer = co_await task;
  } catch (const std::exception& failure) {
    answer = std::unexpected(std::string(failure.what()));
  }
  responder.respond(std::move(answer));
}

}  // namespace kivor
