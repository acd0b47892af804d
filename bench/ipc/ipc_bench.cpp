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
constexpr int ROUNDS = 10;       // a multiple of the five sides: each goes first as often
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

// Prints two sides and the ratio of each round; answers the ratio of their medians.
double compare_sides(const char* group, const char* side, const std::vector<double>& values,
                     const char* against_side, const std::vector<double>& against, const char* unit) {
  const auto spread = kivor::bench::spread_of(values);
  const auto against_spread = kivor::bench::spread_of(against);
  kivor::bench::print_side(group, side, spread, unit);
  kivor::bench::print_side(group, against_side, against_spread, unit);
  kivor::bench::print_side(group, "/plain", round_ratios(values, against), "per round");
  return spread.median / against_spread.median;
}

// The sequential sides of one kind of call, against the plain fetch of the same arguments.
void report_sequential(const json& sequential, const char* invoke_side, const char* plain_side, const char* what) {
  const double ratio = compare_sides("ipc", invoke_side, microseconds_per_call(sequential[invoke_side]), plain_side,
                                     microseconds_per_call(sequential[plain_side]), "us/call");
  kivor::bench::print_ratio("ipc", what, ratio, TARGET_PLAIN_RATIO);
}

void report_pipelined(const json& pipelined, const char* invoke_side, const char* plain_side, const char* what) {
  const double ratio = compare_sides("ipc-pipe", invoke_side, calls_per_second(pipelined[invoke_side]), plain_side,
                                     calls_per_second(pipelined[plain_side]), "calls/s");
  kivor::bench::print_ratio_at_least("ipc-pipe", what, ratio, TARGET_PIPELINED_RATIO);
}

void report(const json& rounds) {
  const json& sequential = rounds["sequential"];
  const auto invoke_us = microseconds_per_call(sequential["invoke"]);
  const auto bare_us = microseconds_per_call(sequential["bare"]);
  const auto bare = kivor::bench::spread_of(bare_us);
  kivor::bench::print_side("ipc", "bare", bare, "us/call");
  kivor::bench::print_side("ipc", "/bare", round_ratios(invoke_us, bare_us), "per round");
  kivor::bench::print_ratio("ipc", "invoke / bare, medians of the rounds",
                            kivor::bench::spread_of(invoke_us).median / bare.median, TARGET_RATIO);
  report_sequential(sequential, "invoke", "plain", "invoke / plain, no arguments, medians of the rounds");
  report_sequential(sequential, "invokeArgument", "plainArgument",
                    "invoke / plain, one small argument, medians of the rounds");
  report_pipelined(rounds["pipelined"], "invoke", "plain", "invoke / plain calls per second, no arguments");
  report_pipelined(rounds["pipelined"], "invokeArgument", "plainArgument",
                   "invoke / plain calls per second, one small argument");
}

int measure(casement::AppHandle& app) {
  auto window = kivor::bench::open_local_main_window(app);
  if (!window) {
    std::fprintf(stderr, "ipc: %s\n", window.error().c_str());
    return 1;
  }
  const json settings = {{"command", COMMAND},
                         {"argument", {{"label", "main"}}},
                         {"bareAddress", kivor::bench::bare_address(COMMAND)},
                         {"bareAccept", kivor::bench::bare_accept()},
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
