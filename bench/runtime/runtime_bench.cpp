// How long a trivial task waits for a worker, with the workers idle and while
// four times as many tasks as there are workers await blocking work: awaiting
// gives the worker back, so the two should hardly differ.
#include <chrono>
#include <cstdio>
#include <future>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "casement/runtime.hpp"
#include "report.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int SAMPLES = 400;

casement::Task<void> note_start(std::promise<Clock::time_point>& started) {
  started.set_value(Clock::now());
  co_return;
}

casement::Task<void> wait_at(casement::Runtime& runtime, std::shared_ptr<std::latch> gate) {
  auto wait = [gate] { gate->wait(); };
  auto waited = co_await runtime.blocking(wait);
  (void)waited;
}

// Microseconds from spawning a trivial task to its first line.
std::vector<double> start_delays(casement::Runtime& runtime) {
  std::vector<double> samples;
  for (int i = 0; i < SAMPLES; ++i) {
    std::promise<Clock::time_point> started;
    auto future = started.get_future();
    const auto spawned = Clock::now();
    runtime.spawn(note_start(started));
    samples.push_back(std::chrono::duration<double, std::micro>(future.get() - spawned).count());
  }
  return samples;
}

}  // namespace

int main() {
  casement::Runtime runtime;
  const auto idle = kivor::bench::spread_of(start_delays(runtime));

  auto gate = std::make_shared<std::latch>(1);
  for (std::size_t i = 0; i < runtime.worker_count() * 4; ++i) runtime.spawn(wait_at(runtime, gate));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto busy = kivor::bench::spread_of(start_delays(runtime));
  gate->count_down();

  kivor::bench::print_side("runtime", "idle", idle, "us to start");
  kivor::bench::print_side("runtime", "busy", busy, "us to start");
  kivor::bench::print_ratio("runtime", "busy / idle, medians", busy.median / idle.median, 3.0);
  return 0;
}
