// The framework's asynchronous run-time: a fixed pool of workers for tasks and a
// growing pool for work that blocks (files, child processes, network requests).
// A task is a coroutine (`Task<T>`); when it awaits blocking work it gives its
// worker back, and it goes on on a worker once the work is done. So workers
// only ever compute, however many tasks wait.
#pragma once

#include <coroutine>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace casement {

class ThreadPool;
template <class T>
class Task;

// What awaited blocking work answers when the run-time dropped it at shutdown.
inline constexpr const char* RUNTIME_SHUTDOWN_TEXT = "the asynchronous run-time is shutting down";

// Tasks read this at start for the number of workers (a whole number from 1);
// otherwise there are as many as cores, and at least two.
inline constexpr const char* WORKER_COUNT_VARIABLE = "CASEMENT_WORKER_THREADS";

namespace detail {

using Job = std::move_only_function<void()>;
// Hands a job to a thread that runs it, or drops it.
using Poster = std::move_only_function<void(Job)>;

// Hands a suspended coroutine to a worker; when the workers have stopped it
// goes on in place, so that it still ends and releases what it holds.
void resume_on(const std::shared_ptr<ThreadPool>& workers, std::coroutine_handle<> suspended);
void post(const std::shared_ptr<ThreadPool>& pool, Job job);

template <class T>
class Promise;

// Where a finished task goes: on to the task that awaits it, or, for a task
// that was spawned, nowhere: its frame is freed.
struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> finished) noexcept {
    if (auto next = finished.promise().continuation) return next;
    finished.destroy();
    return std::noop_coroutine();
  }
  void await_resume() const noexcept {}
};

class PromiseBase {
 public:
  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { failure = std::current_exception(); }

  std::coroutine_handle<> continuation;
  std::exception_ptr failure;
};

template <class T>
class Promise : public PromiseBase {
 public:
  Task<T> get_return_object() noexcept;
  template <class V>
  void return_value(V&& value) {
    result.emplace(std::forward<V>(value));
  }
  T take() {
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
  std::optional<T> result;
};

template <>
class Promise<void> : public PromiseBase {
 public:
  Task<void> get_return_object() noexcept;
  void return_void() const noexcept {}
  void take() const {
    if (failure) std::rethrow_exception(failure);
  }
};

}  // namespace detail

// A coroutine that starts when it is awaited (or spawned) and answers a T.
// Call it with named arguments where it is awaited (see Runtime::blocking).
template <class T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;

  Task(Task&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
  Task& operator=(Task&&) = delete;
  ~Task() {
    if (frame_) frame_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    frame_.promise().continuation = awaiting;
    return frame_;
  }
  T await_resume() { return frame_.promise().take(); }

 private:
  friend promise_type;
  friend class Runtime;
  explicit Task(std::coroutine_handle<promise_type> frame) : frame_(frame) {}
  // The frame frees itself when it ends.
  std::coroutine_handle<promise_type> release() { return std::exchange(frame_, {}); }

  std::coroutine_handle<promise_type> frame_;
};

template <class T>
Task<T> detail::Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> detail::Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// `co_await runtime.blocking(work)` (or `app.on_gui_thread(work)`): runs `work`
// on another thread (the blocking pool, or the GUI thread) while the awaiting
// task's worker serves others, and answers its result, or
// RUNTIME_SHUTDOWN_TEXT when the work was dropped unrun.
template <class F>
class HandOffAwaiter {
 public:
  using Value = std::invoke_result_t<F&>;
  using Outcome = std::expected<Value, std::string>;

  HandOffAwaiter(std::shared_ptr<ThreadPool> workers, detail::Poster post, F work)
      : workers_(std::move(workers)), post_(std::move(post)), work_(std::move(work)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) { post_(Resumer(this, awaiting)); }
  // What the work threw is thrown here, in the awaiting task.
  Outcome await_resume() {
    if (failure_) std::rethrow_exception(failure_);
    return std::move(*outcome_);
  }

 private:
  // The job on the other thread. It resumes the task exactly once: with the
  // work's result, or in place with the shutdown text when it is dropped unrun.
  class Resumer {
   public:
    Resumer(HandOffAwaiter* awaiter, std::coroutine_handle<> awaiting)
        : awaiter_(awaiter), awaiting_(awaiting) {}
    Resumer(Resumer&& other) noexcept
        : awaiter_(other.awaiter_), awaiting_(std::exchange(other.awaiting_, {})) {}
    Resumer& operator=(Resumer&&) = delete;
    ~Resumer() {
      if (!awaiting_) return;
      awaiter_->outcome_.emplace(std::unexpected(RUNTIME_SHUTDOWN_TEXT));
      std::exchange(awaiting_, {}).resume();
    }
    void operator()() {
      try {
        if constexpr (std::is_void_v<Value>) {
          awaiter_->work_();
          awaiter_->outcome_.emplace();
        } else {
          awaiter_->outcome_.emplace(awaiter_->work_());
        }
      } catch (...) {
        awaiter_->failure_ = std::current_exception();
      }
      // From here on the task may run on and free the awaiter at any moment.
      std::shared_ptr<ThreadPool> workers = awaiter_->workers_;
      detail::resume_on(workers, std::exchange(awaiting_, {}));
    }

   private:
    HandOffAwaiter* awaiter_;
    std::coroutine_handle<> awaiting_;
  };

  std::shared_ptr<ThreadPool> workers_;
  detail::Poster post_;
  F work_;
  std::optional<Outcome> outcome_;
  std::exception_ptr failure_;
};

class Runtime {
 public:
  // `workers`: the size of the worker pool; none reads WORKER_COUNT_VARIABLE.
  explicit Runtime(std::optional<std::size_t> workers = std::nullopt);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts `task` on a worker, detached: nothing awaits it, and its frame is
  // freed when it ends (or, when it never started, at shutdown).
  void spawn(Task<void> task);

  // Work for a task to await that `post` runs elsewhere (it drops what it
  // cannot run); see HandOffAwaiter. It takes `work` over, and only a named one:
  // g++ 12 destroys a temporary with a destructor twice when it stands in a
  // co_await expression.
  template <class F>
  [[nodiscard]] HandOffAwaiter<F> handed_off(detail::Poster post, F& work) {
    return HandOffAwaiter<F>(workers_, std::move(post), std::move(work));
  }

  // Work that blocks, for a task to await: handed off to the blocking pool.
  template <class F>
  [[nodiscard]] HandOffAwaiter<F> blocking(F& work) {
    return handed_off([pool = blocking_](detail::Job job) { detail::post(pool, std::move(job)); }, work);
  }

  // Runs `job` on the blocking pool, detached: nothing awaits it.
  void spawn_blocking(detail::Job job);

  [[nodiscard]] std::size_t worker_count() const { return worker_count_; }

  // Stops taking work. Tasks that never started are freed; tasks that await
  // blocking work that was still queued go on with RUNTIME_SHUTDOWN_TEXT.
  void shutdown();

 private:
  std::size_t worker_count_;
  std::shared_ptr<ThreadPool> workers_;
  std::shared_ptr<ThreadPool> blocking_;
};

}  // namespace casement
