// Sequential page calls of a command that answers at once, through the page
// API and the framework's transport, against as many bare fetches to a scheme
// that answers a constant: the same window, the same run.
#include <cstdio>
#include <vector>

#include "bare_scheme.hpp"
#include "in_process_app.hpp"
#include "report.hpp"

extern const unsigned char bench_round_trips_js[];
extern const std::size_t bench_round_trips_js_size;

namespace {

using nlohmann::json;

constexpr const char* COMMAND = "kivor_solvak_cancel";  // answers null, touches no file
constexpr int CALLS_PER_ROUND = 2000;
constexpr int ROUNDS = 8;  // an even number: each side goes first as often
constexpr int WARM_UP_CALLS = 300;
constexpr double TARGET_RATIO = 1.10;
constexpr auto RUN_TIMEOUT = std::chrono::seconds(120);

std::vector<double> microseconds_per_call(const json& round_milliseconds) {
  std::vector<double> per_call;
  for (const auto& milliseconds : round_milliseconds) {
    per_call.push_back(milliseconds.get<double>() * 1000.0 / CALLS_PER_ROUND);
  }
  return per_call;
}

int measure(casement::AppHandle& app) {
  auto window = kivor::bench::open_local_main_window(app);
  if (!window) {
    std::fprintf(stderr, "ipc: %s\n", window.error().c_str());
    return 1;
  }
  const json settings = {{"command", COMMAND},
                         {"bareAddress", kivor::bench::bare_address(COMMAND)},
                         {"bareContentType", kivor::bench::bare_content_type()},
                         {"calls", CALLS_PER_ROUND},
                         {"rounds", ROUNDS},
                         {"warmUpCalls", WARM_UP_CALLS}};
  const std::string script =
      std::string(kivor::bench::embedded_text(bench_round_trips_js, bench_round_trips_js_size)) +
      "\nreturn await window.benchRoundTrips.run(" + settings.dump() + ");";
  auto rounds = window->evaluate(script, RUN_TIMEOUT);
  if (!rounds) {
    std::fprintf(stderr, "ipc: %s\n", rounds.error().c_str());
    return 1;
  }
  const auto invoke = kivor::bench::spread_of(microseconds_per_call((*rounds)["invokeMs"]));
  const auto bare = kivor::bench::spread_of(microseconds_per_call((*rounds)["bareMs"]));
  kivor::bench::print_side("ipc", "invoke", invoke, "us/call");
  kivor::bench::print_side("ipc", "bare", bare, "us/call");
  kivor::bench::print_ratio("ipc", "invoke / bare, medians of the rounds", invoke.median / bare.median,
                            TARGET_RATIO);
  return 0;
}

}  // namespace

int main() { return kivor::bench::run_app(measure); }
