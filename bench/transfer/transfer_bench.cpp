// The whole page-to-disk path of a download: 64 MiB streamed from the page in
// 2 MiB base64 chunks through the shell's download commands into a file under
// TMPDIR, against the page API's bodies for them posted to a scheme that only
// drops them.
#include <cstdio>
#include <vector>

#include "bare_scheme.hpp"
#include "in_process_app.hpp"
#include "report.hpp"

extern const unsigned char bench_stream_js[];
extern const std::size_t bench_stream_js_size;

namespace {

using nlohmann::json;

constexpr double MIB = 1024.0 * 1024.0;
constexpr int CHUNK_BYTES = 2 * 1024 * 1024;
constexpr int CHUNKS = 32;
constexpr int ROUNDS = 8;  // an even number: each side goes first as often
constexpr double TARGET_RATIO = 1.3;
constexpr auto RUN_TIMEOUT = std::chrono::seconds(150);

std::vector<double> mebibytes_per_second(const json& round_milliseconds) {
  std::vector<double> rates;
  for (const auto& milliseconds : round_milliseconds) {
    rates.push_back(CHUNK_BYTES * double(CHUNKS) / MIB / (milliseconds.get<double>() / 1000.0));
  }
  return rates;
}

int measure(casement::AppHandle& app) {
  auto window = kivor::bench::open_local_main_window(app);
  if (!window) {
    std::fprintf(stderr, "transfer: %s\n", window.error().c_str());
    return 1;
  }
  const json settings = {{"filename", "bench.AppImage"},
                         {"chunkBytes", CHUNK_BYTES},
                         {"chunks", CHUNKS},
                         {"rounds", ROUNDS},
                         {"bareBeginAddress", kivor::bench::bare_address("kivor_solvak_begin")},
                         {"bareChunkAddress", kivor::bench::bare_address("kivor_solvak_chunk")},
                         {"bareAccept", kivor::bench::bare_accept()}};
  const std::string script = std::string(kivor::bench::embedded_text(bench_stream_js, bench_stream_js_size)) +
                             "\nreturn await window.benchStream.run(" + settings.dump() + ");";
  auto rounds = window->evaluate(script, RUN_TIMEOUT);
  if (!rounds) {
    std::fprintf(stderr, "transfer: %s\n", rounds.error().c_str());
    return 1;
  }
  const auto shell = kivor::bench::spread_of(mebibytes_per_second((*rounds)["shellMs"]));
  const auto bare = kivor::bench::spread_of(mebibytes_per_second((*rounds)["bareMs"]));
  kivor::bench::print_side("transfer", "shell", shell, "MiB/s");
  kivor::bench::print_side("transfer", "bare", bare, "MiB/s");
  kivor::bench::print_ratio("transfer", "shell time / bare time, medians of the rounds",
                            bare.median / shell.median, TARGET_RATIO);
  return 0;
}

}  // namespace

int main() { return kivor::bench::run_app(measure); }
