// The framework's asynchronous run-time: a fixed pool of workers for task
// commands and a growing pool for work that blocks (files, child processes,
// network requests), so that blocking never starves the workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

namespace casement {

class ThreadPool;

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker, detached: nothing waits for it.
  void spawn(std::function<void()> task);

  // Runs `work` on the blocking pool. Wait for the result with `wait_blocking`.
  template <class F>
  auto spawn_blocking(F work) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto result = job->get_future();
    post_blocking([job] { (*job)(); });
    return result;
  }

  // Stops taking work; queued work is dropped and its futures report the shutdown.
  void shutdown();

 private:
  void post_blocking(std::function<void()> job);
  std::shared_ptr<ThreadPool> workers_;
  std::shared_ptr<ThreadPool> blocking_;
};

// The text that a future of a dropped job answers.
inline constexpr const char* RUNTIME_SHUTDOWN_TEXT = "the asynchronous run-time is shutting down";

// Waits for blocking work; a job dropped at shutdown gives RUNTIME_SHUTDOWN_TEXT.
template <class R>
std::expected<R, std::string> wait_blocking(std::future<R>& result) {
  try {
    if constexpr (std::is_void_v<R>) {
      result.get();
      return {};
    } else {
      return result.get();
    }
  } catch (const std::future_error&) {
    return std::unexpected(RUNTIME_SHUTDOWN_TEXT);
  }
}

}  // namespace casement
