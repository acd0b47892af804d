// Page calls of a command that answers at once, through the page API and the
// framework's transport, against bare fetches to a scheme that answers a
// constant: the same window, the same run. Sequential calls (one in flight) and
// pipelined ones (many in flight).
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
constexpr int IN_FLIGHT = 2000;  // pipelined calls launched at once, per round
constexpr int ROUNDS = 9;        // a multiple of the three sides: each goes first as often
constexpr int WARM_UP_CALLS = 300;
constexpr double TARGET_RATIO = 1.10;            // sequential, against the bare side with the page API's steps
constexpr double TARGET_PLAIN_RATIO = 1.05;      // sequential, against a plain fetch
constexpr double TARGET_PIPELINED_RATIO = 0.95;  // calls per second, against plain fetches
constexpr auto RUN_TIMEOUT = std::chrono::seconds(120);

std::vector<double> microseconds_per_call(const json& round_milliseconds) {
  std::vector<double> per_call;
  for (const auto& milliseconds : round_milliseconds) {
    per_call.push_back(milliseconds.get<double>() * 1000.0 / CALLS_PER_ROUND);
  }
  return per_call;
}

std::vector<double> calls_per_second(const json& round_milliseconds) {
  std::vector<double> rates;
  for (const auto& milliseconds : round_milliseconds) rates.push_back(IN_FLIGHT * 1000.0 / milliseconds.get<double>());
  return rates;
}

// Each round's ratio of two sides: a machine whose load drifts moves both sides of a round.
kivor::bench::Spread round_ratios(const std::vector<double>& side, const std::vector<double>& against) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < side.size() && i < against.size(); ++i) ratios.push_back(side[i] / against[i]);
  return kivor::bench::spread_of(std::move(ratios));
}

void report(const json& rounds) {
  const auto invoke_us = microseconds_per_call(rounds["sequential"]["invoke"]);
  const auto bare_us = microseconds_per_call(rounds["sequential"]["bare"]);
  const auto plain_us = microseconds_per_call(rounds["sequential"]["plain"]);
  const auto invoke = kivor::bench::spread_of(invoke_us);
  const auto bare = kivor::bench::spread_of(bare_us);
  const auto plain = kivor::bench::spread_of(plain_us);
  kivor::bench::print_side("ipc", "invoke", invoke, "us/call");
  kivor::bench::print_side("ipc", "bare", bare, "us/call");
  kivor::bench::print_side("ipc", "plain", plain, "us/call");
  kivor::bench::print_side("ipc", "/bare", round_ratios(invoke_us, bare_us), "per round");
  kivor::bench::print_side("ipc", "/plain", round_ratios(invoke_us, plain_us), "per round");
  kivor::bench::print_ratio("ipc", "invoke / bare, medians of the rounds", invoke.median / bare.median,
                            TARGET_RATIO);
  kivor::bench::print_ratio("ipc", "invoke / plain, medians of the rounds", invoke.median / plain.median,
                            TARGET_PLAIN_RATIO);
  const auto invoke_rates = calls_per_second(rounds["pipelined"]["invoke"]);
  const auto plain_rates = calls_per_second(rounds["pipelined"]["plain"]);
  const auto invoke_rate = kivor::bench::spread_of(invoke_rates);
  const auto plain_rate = kivor::bench::spread_of(plain_rates);
  kivor::bench::print_side("ipc-pipe", "invoke", invoke_rate, "calls/s");
  kivor::bench::print_side("ipc-pipe", "plain", plain_rate, "calls/s");
  kivor::bench::print_side("ipc-pipe", "/plain", round_ratios(invoke_rates, plain_rates), "per round");
  kivor::bench::print_ratio_at_least("ipc-pipe", "invoke / plain calls per second, medians",
                                     invoke_rate.median / plain_rate.median, TARGET_PIPELINED_RATIO);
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
                         {"inFlight", IN_FLIGHT},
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
  report(*rounds);
  return 0;
}

}  // namespace

int main() { return kivor::bench::run_app(measure); }
