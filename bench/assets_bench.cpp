// Serving the packed front end: what a page load costs in lookups and decompression, against
// the floor of copying the same bytes that were already uncompressed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/assets.hpp"

namespace {

using berthlark::assets::embedded;

// Sums the uncompressed sizes recorded in the table, so both benchmarks report throughput over the
// same number of bytes per iteration.
std::size_t raw_total() {
  std::size_t total = 0;
  for (const auto& a : embedded().entries) total += a.raw_size;
  return total;
}

// One iteration is a full pass over the table. Each entry is looked up again by its own path, so
// the search is timed along with the decompression.
void BM_ServeEveryAsset(benchmark::State& state) {
  const auto& table = embedded();
  for (auto _ : state) {
    for (const auto& entry : table.entries) {
      const auto* asset = berthlark::assets::find(table, entry.path);
      std::string body = berthlark::assets::decompress(*asset);
      benchmark::DoNotOptimize(berthlark::assets::mime_type(asset->path));
      benchmark::DoNotOptimize(body.data());
    }
  }
  // Counts the bytes that come out of decompression, not the packed ones, which makes the rate
  // comparable with the copy below.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw_total()));
  state.counters["assets"] = static_cast<double>(table.entries.size());
}
BENCHMARK(BM_ServeEveryAsset)->Unit(benchmark::kMillisecond);

void BM_CopyEveryAsset(benchmark::State& state) {
  std::vector<std::string> plain;
  // Unpacked before the timed loop, so decompression stays out of the floor.
  for (const auto& entry : embedded().entries)
    plain.push_back(berthlark::assets::decompress(entry));
  for (auto _ : state) {
    for (const auto& bytes : plain) {
      // The fresh string's allocation and zero fill are timed together with the memcpy.
      std::string body(bytes.size(), '\0');
      std::memcpy(body.data(), bytes.data(), bytes.size());
      benchmark::DoNotOptimize(body.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw_total()));
}
BENCHMARK(BM_CopyEveryAsset)->Unit(benchmark::kMillisecond);

}  // namespace
