// The one path by which work reaches the GUI thread.
#pragma once

#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace casement::detail {

inline constexpr const char* LOOP_ENDED_TEXT = "the event loop has ended";

class GuiDispatcher : public std::enable_shared_from_this<GuiDispatcher> {
 public:
  // The calling thread becomes the GUI thread.
  void bind_to_current_thread();
  bool on_gui_thread() const;

  // Queues `job` for the GUI thread; false once the dispatcher is closed.
  bool post(std::move_only_function<void()> job);

  // Drops what is queued (their waiters learn that the loop ended) and refuses later work.
  void close();

  // Runs `operation` on the GUI thread and waits for its answer, which is an
  // std::expected<T, std::string>. On the GUI thread itself it runs in place.
  template <class R, class F>
  R call(F&& operation) {
    if (on_gui_thread()) return operation();
    auto promise = std::make_shared<std::promise<R>>();
    auto answer = promise->get_future();
    if (!post([promise, op = std::forward<F>(operation)]() mutable { promise->set_value(op()); })) {
      return std::unexpected(LOOP_ENDED_TEXT);
    }
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return std::unexpected(LOOP_ENDED_TEXT);
    }
  }

 private:
  static int drain(void* self);
  void run_queued();

  mutable std::mutex mutex_;
  std::deque<std::move_only_function<void()>> queue_;
  bool scheduled_ = false;
  bool closed_ = false;
  std::thread::id gui_thread_;
};

// Aborts with a message when GUI-only code runs off the GUI thread.
void assert_gui_thread(const GuiDispatcher& gui, const char* where);

}  // namespace casement::detail
