#pragma once
// The rows a benchmark program reports: one JSON line each, appended to the file named by
// BENCH_ROWS (bench/run collects them into its table), and echoed to standard output.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace berthlark::bench {

// The q-quantile (0..1) of `v`, interpolated between neighbours.
inline double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double pos = q * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(pos);
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

inline std::string fixed(double x, int digits = 2) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, x);
  return buf;
}

// "p25–p75 a–b" of a sample.
inline std::string iqr(const std::vector<double>& v, int digits = 2) {
  return "p25\u2013p75 " + fixed(quantile(v, 0.25), digits) + "\u2013" +
         fixed(quantile(v, 0.75), digits);
}

inline void add_row(const std::string& benchmark, double figure, std::optional<double> baseline,
                    const std::string& unit, std::optional<double> goal,
                    const std::string& spread) {
  nlohmann::json row = {{"benchmark", benchmark}, {"figure", figure}, {"baseline", nullptr},
                        {"unit", unit},           {"goal", nullptr},  {"spread", spread}};
  if (baseline) row["baseline"] = *baseline;
  if (goal) row["goal"] = *goal;
  const std::string line = row.dump();
  std::cout << line << std::endl;
  if (const char* path = std::getenv("BENCH_ROWS"); path && *path)
    std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace berthlark::bench
