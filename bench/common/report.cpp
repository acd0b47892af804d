/*
 * Reduces samples to order statistics and prints them as aligned text lines, followed by a verdict
 * on a ratio. Both public ratio printers share one line format and differ only in the direction of
 * the comparison.
 */
#include "report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace kivor::bench {

namespace {

// Needs at least one sample, sorted ascending; spread_of sees to both. For 15 samples and fraction
// 0.25, at is 3.5, so the result lies halfway between sorted[3] and sorted[4].
double quantile(const std::vector<double>& sorted, double fraction) {
  const double at = fraction * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(at));
  // Stays on the last element when there is no next one, as with a single sample.
  const auto above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
}

}  // namespace

// Sorts its own copy, so callers keep their samples in round order.
Spread spread_of(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  return {quantile(samples, 0.5), quantile(samples, 0.25), quantile(samples, 0.75),
          samples.front(),        samples.back(),          samples.size()};
}

void print_side(std::string_view bench, std::string_view side, const Spread& spread, std::string_view unit) {
  const std::string unit_text(unit);
  std::printf("%-9.*s %-8.*s median %8.2f %s  (iqr %.2f-%.2f, range %.2f-%.2f, n %zu)\n",
              static_cast<int>(bench.size()), bench.data(), static_cast<int>(side.size()), side.data(),
              spread.median, unit_text.c_str(), spread.low_quartile, spread.high_quartile, spread.min,
              spread.max, spread.count);
}

namespace {

void print_ratio_line(std::string_view bench, std::string_view what, double ratio, const char* relation,
                      double target, bool met) {
  std::printf("%-9.*s %-8s %.3f (%.*s)  target %s %.2f  %s\n", static_cast<int>(bench.size()), bench.data(),
              "ratio", ratio, static_cast<int>(what.size()), what.data(), relation, target, met ? "met" : "MISSED");
  std::fflush(stdout);
}

}  // namespace

// The unrounded ratio decides: 1.1004 against 1.10 prints as 1.100 but is MISSED. A NaN ratio is
// also MISSED.
void print_ratio(std::string_view bench, std::string_view what, double ratio, double target) {
  print_ratio_line(bench, what, ratio, "<=", target, ratio <= target);
}

void print_ratio_at_least(std::string_view bench, std::string_view what, double ratio, double target) {
  print_ratio_line(bench, what, ratio, ">=", target, ratio >= target);
}

}  // namespace kivor::bench
