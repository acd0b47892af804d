#include "casement/runtime.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace casement {

// A pool of detached threads. Threads are started on demand up to `max_threads`
// and, when `idle_timeout` is set, end after waiting that long for work. A job
// that the pool will never run is destroyed unrun, never under the pool's lock,
// so that what it does when dropped may post again.
class ThreadPool : public std::enable_shared_from_this<ThreadPool> {
 public:
  ThreadPool(std::size_t max_threads, std::optional<std::chrono::seconds> idle_timeout)
      : max_threads_(max_threads), idle_timeout_(idle_timeout) {}

  void post(detail::Job job) {
    std::unique_lock lock(mutex_);
    if (stopped_) {
      lock.unlock();
      return;  // `job` is dropped here, outside the lock
    }
    queue_.push_back(std::move(job));
    if (idle_ > 0 || threads_ >= max_threads_) {
      lock.unlock();
      wake_.notify_one();
      return;
    }
    ++threads_;
    lock.unlock();
    try {
      std::thread([self = shared_from_this()] { self->work(); }).detach();
    } catch (const std::system_error&) {
      give_up_thread();
    }
  }

  void stop() {
    std::deque<detail::Job> dropped;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      dropped.swap(queue_);
    }
    wake_.notify_all();
  }

 private:
  // No thread could be started: the queue waits for the threads there are, and
  // when there are none its jobs are dropped.
  void give_up_thread() {
    std::deque<detail::Job> dropped;
    std::lock_guard lock(mutex_);
    if (--threads_ == 0) dropped.swap(queue_);
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      bool woke = true;
      if (idle_timeout_) {
        woke = wake_.wait_for(lock, *idle_timeout_, [&] { return stopped_ || !queue_.empty(); });
      } else {
        wake_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
      }
      --idle_;
      if (stopped_ || !woke) break;
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // release what the job holds before waiting again
      lock.lock();
    }
    --threads_;
  }

  const std::size_t max_threads_;
  const std::optional<std::chrono::seconds> idle_timeout_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<detail::Job> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopped_ = false;
};

namespace {
constexpr std::size_t MAX_BLOCKING_THREADS = 512;
constexpr std::chrono::seconds BLOCKING_IDLE_TIMEOUT{10};
constexpr std::size_t MIN_DEFAULT_WORKERS = 2;

std::optional<std::size_t> worker_count_from_environment() {
  const char* text = std::getenv(WORKER_COUNT_VARIABLE);
  if (!text) return std::nullopt;
  const std::string_view digits(text);
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (error != std::errc() || end != digits.data() + digits.size() || count == 0) return std::nullopt;
  return count;
}

std::size_t default_worker_count() {
  if (auto chosen = worker_count_from_environment()) return *chosen;
  return std::max<std::size_t>(MIN_DEFAULT_WORKERS, std::thread::hardware_concurrency());
}

// Resumes a coroutine once: on a worker, or in place when the job is dropped.
class ResumeJob {
 public:
  explicit ResumeJob(std::coroutine_handle<> suspended) : suspended_(suspended) {}
  ResumeJob(ResumeJob&& other) noexcept : suspended_(std::exchange(other.suspended_, {})) {}
  ResumeJob& operator=(ResumeJob&&) = delete;
  ~ResumeJob() { (*this)(); }
  void operator()() {
    if (suspended_) std::exchange(suspended_, {}).resume();
  }

 private:
  std::coroutine_handle<> suspended_;
};

// Starts a spawned task; one that is dropped unstarted is freed.
class StartJob {
 public:
  explicit StartJob(std::coroutine_handle<> frame) : frame_(frame) {}
  StartJob(StartJob&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
  StartJob& operator=(StartJob&&) = delete;
  ~StartJob() {
    if (frame_) frame_.destroy();
  }
  void operator()() { std::exchange(frame_, {}).resume(); }

 private:
  std::coroutine_handle<> frame_;
};

}  // namespace

void detail::post(const std::shared_ptr<ThreadPool>& pool, Job job) { pool->post(std::move(job)); }

void detail::resume_on(const std::shared_ptr<ThreadPool>& workers, std::coroutine_handle<> suspended) {
  workers->post(ResumeJob(suspended));
}

Runtime::Runtime(std::optional<std::size_t> workers)
    : worker_count_(std::max<std::size_t>(1, workers ? *workers : default_worker_count())),
      workers_(std::make_shared<ThreadPool>(worker_count_, std::nullopt)),
      blocking_(std::make_shared<ThreadPool>(MAX_BLOCKING_THREADS, BLOCKING_IDLE_TIMEOUT)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(Task<void> task) { workers_->post(StartJob(task.release())); }

void Runtime::spawn_blocking(detail::Job job) { blocking_->post(std::move(job)); }

void Runtime::shutdown() {
  workers_->stop();
  blocking_->stop();
}

}  // namespace casement
