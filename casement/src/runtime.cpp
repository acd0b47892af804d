#include "casement/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace casement {

// A pool of detached threads. Threads are started on demand up to `max_threads`
// and, when `idle_timeout` is set, end after waiting that long for work.
class ThreadPool : public std::enable_shared_from_this<ThreadPool> {
 public:
  ThreadPool(std::size_t max_threads, std::optional<std::chrono::seconds> idle_timeout)
      : max_threads_(max_threads), idle_timeout_(idle_timeout) {}

  void post(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (stopped_) return;  // dropping the job breaks its promise
    queue_.push_back(std::move(job));
    if (idle_ == 0 && threads_ < max_threads_) {
      ++threads_;
      lock.unlock();
      std::thread([self = shared_from_this()] { self->work(); }).detach();
      return;
    }
    lock.unlock();
    wake_.notify_one();
  }

  void stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      dropped.swap(queue_);
    }
    wake_.notify_all();
  }

 private:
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
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopped_ = false;
};

namespace {
constexpr std::size_t MAX_BLOCKING_THREADS = 512;
constexpr std::chrono::seconds BLOCKING_IDLE_TIMEOUT{10};

std::size_t worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }
}  // namespace

Runtime::Runtime()
    : workers_(std::make_shared<ThreadPool>(worker_count(), std::nullopt)),
      blocking_(std::make_shared<ThreadPool>(MAX_BLOCKING_THREADS, BLOCKING_IDLE_TIMEOUT)) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { workers_->post(std::move(task)); }

void Runtime::post_blocking(std::function<void()> job) { blocking_->post(std::move(job)); }

void Runtime::shutdown() {
  workers_->stop();
  blocking_->stop();
}

}  // namespace casement
