// Result lines of the benchmarks: each side's figures, then the ratio with its target.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kivor::bench {

struct Spread {
  double median = 0;
  double low_quartile = 0;
  double high_quartile = 0;
  double min = 0;
  double max = 0;
  std::size_t count = 0;
};

// Quartiles by linear interpolation between the sorted samples; all zero for none.
[[nodiscard]] Spread spread_of(std::vector<double> samples);

// "<bench>  <side>  median 12.3 <unit>  (iqr 12.0-12.5, range 11.9-13.0, n 15)"
void print_side(std::string_view bench, std::string_view side, const Spread& spread, std::string_view unit);

// "<bench>  ratio  1.083 (<what>)  target <= 1.15  met"
void print_ratio(std::string_view bench, std::string_view what, double ratio, double target);
// The same for a ratio that must reach its target: "target >= 0.95".
void print_ratio_at_least(std::string_view bench, std::string_view what, double ratio, double target);

}  // namespace kivor::bench
