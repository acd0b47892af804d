// The run-time's tasks: awaiting blocking work gives the worker back, results
// and exceptions reach the awaiting task, and shutdown frees or finishes tasks.
#include "casement/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "scoped_env.hpp"

namespace casement {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Answers once, from any thread.
template <class T>
class Answer {
 public:
  void set(T value) { promise_.set_value(std::move(value)); }
  std::optional<T> within(std::chrono::milliseconds limit) {
    if (future_.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future_.get();
  }

 private:
  std::promise<T> promise_;
  std::future<T> future_ = promise_.get_future();
};

// Waits for `gate` on the blocking pool, then notes on which thread it went on.
Task<void> wait_at_gate(Runtime& runtime, std::shared_ptr<std::latch> gate, Answer<std::string>& answer,
                        std::thread::id& blocking_thread, std::thread::id& continued_on) {
  auto wait = [gate, &blocking_thread] {
    blocking_thread = std::this_thread::get_id();
    gate->wait();
    return std::string("opened");
  };
  auto waited = co_await runtime.blocking(wait);
  continued_on = std::this_thread::get_id();
  answer.set(waited.value_or(waited.error()));
}

Task<void> note_time(Answer<Clock::time_point>& answer) {
  answer.set(Clock::now());
  co_return;
}

class WorkersBusyWaiting : public testing::TestWithParam<std::size_t> {};

TEST_P(WorkersBusyWaiting, ATaskStillStartsAtOnceWhileMoreTasksThanWorkersAwaitBlockingWork) {
  Runtime runtime(GetParam());
  const std::size_t waiting = runtime.worker_count() * 4 + 3;
  auto gate = std::make_shared<std::latch>(1);
  std::vector<Answer<std::string>> answers(waiting);
  std::vector<std::thread::id> blocking_threads(waiting), continued_on(waiting);
  for (std::size_t i = 0; i < waiting; ++i) {
    runtime.spawn(wait_at_gate(runtime, gate, answers[i], blocking_threads[i], continued_on[i]));
  }
  std::this_thread::sleep_for(100ms);  // every waiting task is at its gate by now

  Answer<Clock::time_point> started;
  const auto spawned_at = Clock::now();
  runtime.spawn(note_time(started));
  const auto started_at = started.within(2s);
  ASSERT_TRUE(started_at) << "a trivial task never ran";
  EXPECT_LT(*started_at - spawned_at, 50ms);

  gate->count_down();
  for (std::size_t i = 0; i < waiting; ++i) {
    EXPECT_EQ(answers[i].within(5s), "opened") << "task " << i;
    EXPECT_NE(continued_on[i], blocking_threads[i]) << "task " << i << " went on on the blocking pool";
  }
}

INSTANTIATE_TEST_SUITE_P(WorkerCounts, WorkersBusyWaiting, testing::Values(1, 2, 8));

Task<int> half_of(Runtime& runtime, int number) {
  auto halve = [number] {
    if (number % 2 != 0) throw std::invalid_argument("odd");
    return number / 2;
  };
  auto computed = co_await runtime.blocking(halve);
  co_return computed.value_or(-1);
}

Task<void> halve_both(Runtime& runtime, int first, int second, Answer<std::string>& answer) {
  std::string outcome;
  try {
    const int a = co_await half_of(runtime, first);
    const int b = co_await half_of(runtime, second);
    outcome = std::to_string(a) + " " + std::to_string(b);
  } catch (const std::invalid_argument& failure) {
    outcome = std::string("thrown: ") + failure.what();
  }
  answer.set(outcome);
}

TEST(Tasks, AnAwaitedTaskAnswersItsValueAndPassesOnWhatItThrows) {
  Runtime runtime(2);
  struct Case {
    int first, second;
    const char* expected;
  };
  for (const Case& c : {Case{10, 4, "5 2"}, Case{10, 3, "thrown: odd"}, Case{7, 4, "thrown: odd"}}) {
    Answer<std::string> answer;
    runtime.spawn(halve_both(runtime, c.first, c.second, answer));
    EXPECT_EQ(answer.within(5s), c.expected) << c.first << " " << c.second;
  }
}

// Counts its copies that are still alive.
struct Tracked {
  explicit Tracked(std::shared_ptr<std::atomic<int>> alive) : alive(std::move(alive)) { ++*this->alive; }
  Tracked(const Tracked& other) : alive(other.alive) { ++*alive; }
  ~Tracked() { --*alive; }
  std::shared_ptr<std::atomic<int>> alive;
};

Task<void> hold([[maybe_unused]] Tracked tracked, Answer<std::string>& answer) {
  answer.set("ran");
  co_return;
}

// Holds its worker until `go` opens, then awaits blocking work.
Task<void> await_after(Runtime& runtime, std::latch& go, [[maybe_unused]] Tracked tracked, Answer<std::string>& answer) {
  go.wait();
  auto one = [] { return 1; };
  auto done = co_await runtime.blocking(one);
  answer.set(done ? std::string("done") : done.error());
}

TEST(Shutdown, ATaskThatEndsIsFreed) {
  auto alive = std::make_shared<std::atomic<int>>(0);
  Runtime runtime(1);
  std::latch go(0);
  Answer<std::string> answer;
  runtime.spawn(await_after(runtime, go, Tracked(alive), answer));
  EXPECT_EQ(answer.within(5s), "done");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(*alive, 0);
}

TEST(Shutdown, ATaskSpawnedAfterShutdownIsFreedUnstarted) {
  auto alive = std::make_shared<std::atomic<int>>(0);
  Runtime runtime(1);
  runtime.shutdown();
  Answer<std::string> answer;
  runtime.spawn(hold(Tracked(alive), answer));
  EXPECT_EQ(*alive, 0);
  EXPECT_EQ(answer.within(100ms), std::nullopt);
}

TEST(Shutdown, ATaskWhoseBlockingWorkIsDroppedGoesOnWithTheShutdownText) {
  auto alive = std::make_shared<std::atomic<int>>(0);
  Runtime runtime(1);
  std::latch go(1);
  Answer<std::string> answer;
  runtime.spawn(await_after(runtime, go, Tracked(alive), answer));
  std::this_thread::sleep_for(50ms);
  runtime.shutdown();
  go.count_down();
  EXPECT_EQ(answer.within(5s), RUNTIME_SHUTDOWN_TEXT);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(*alive, 0);
}

// A queue that another thread (the GUI thread, in the program) drains when it likes.
class HeldQueue {
 public:
  detail::Poster poster() {
    return [this](detail::Job job) {
      std::lock_guard lock(mutex_);
      if (open_) jobs_.push_back(std::move(job));  // a closed queue drops the job
    };
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void run_all() {
    std::vector<detail::Job> jobs;
    {
      std::lock_guard lock(mutex_);
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
  }

 private:
  std::mutex mutex_;
  bool open_ = true;
  std::vector<detail::Job> jobs_;
};

Task<void> ask_elsewhere(Runtime& runtime, HeldQueue& queue, std::thread::id& ran_on, Answer<std::string>& answer) {
  auto step = [&ran_on] {
    ran_on = std::this_thread::get_id();
    return std::string("answered");
  };
  auto outcome = co_await runtime.handed_off(queue.poster(), step);
  answer.set(outcome.value_or(outcome.error()));
}

TEST(HandOff, AStepHandedToAnotherThreadFreesTheOnlyWorkerAndAnswersFromThere) {
  Runtime runtime(1);
  HeldQueue queue;
  std::thread::id ran_on;
  Answer<std::string> asked;
  runtime.spawn(ask_elsewhere(runtime, queue, ran_on, asked));

  Answer<Clock::time_point> other;
  runtime.spawn(note_time(other));
  EXPECT_TRUE(other.within(2s)) << "the one worker stayed with the task that waits";
  EXPECT_EQ(asked.within(50ms), std::nullopt) << "answered before the other thread ran the step";

  queue.run_all();
  EXPECT_EQ(asked.within(5s), "answered");
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(HandOff, AStepThatTheOtherThreadDropsAnswersTheShutdownText) {
  Runtime runtime(1);
  HeldQueue queue;
  queue.close();
  std::thread::id ran_on;
  Answer<std::string> asked;
  runtime.spawn(ask_elsewhere(runtime, queue, ran_on, asked));
  EXPECT_EQ(asked.within(5s), RUNTIME_SHUTDOWN_TEXT);
  EXPECT_EQ(ran_on, std::thread::id());
}

TEST(WorkerCount, TheEnvironmentChoosesAWholeNumberOfWorkersFromOne) {
  const std::size_t usual = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  struct Case {
    std::optional<std::string> value;
    std::size_t expected;
  };
  for (const Case& c : {Case{std::nullopt, usual}, Case{"3", 3}, Case{"1", 1}, Case{"0", usual},
                        Case{"-2", usual}, Case{"2x", usual}, Case{"", usual}}) {
    ScopedEnv env;
    env.set(WORKER_COUNT_VARIABLE, c.value);
    EXPECT_EQ(Runtime().worker_count(), c.expected) << c.value.value_or("(unset)");
  }
  EXPECT_EQ(Runtime(5).worker_count(), 5u) << "a count given in code wins";
}

}  // namespace
}  // namespace casement
