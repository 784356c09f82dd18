// Cost of serving the page (lookup plus a full decode, every call) and of a miss.
#include <benchmark/benchmark.h>

#include "assets/embedded_assets.h"
#include "assets/perfect_hash.h"

namespace {

using stashwell::context::EmbeddedAssetProvider;
using stashwell::context::embedded_asset_table;

void get_asset_index_html(benchmark::State& state) {
  // The provider is built once outside the loop, so only get_asset itself is timed.
  const EmbeddedAssetProvider provider(embedded_asset_table());
  for (auto _ : state) {
    auto page = provider.get_asset("/index.html");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(get_asset_index_html);

void get_asset_miss(benchmark::State& state) {
  const EmbeddedAssetProvider provider(embedded_asset_table());
  for (auto _ : state) {
    // A key that is not in the table, timed against the hit above to show the cost of a lookup
    // that finds nothing.
    auto none = provider.get_asset("/missing.html");
    benchmark::DoNotOptimize(none);
  }
}
BENCHMARK(get_asset_miss);

// The bare perfect-hash lookup with no provider; subtracting it from get_asset_index_html leaves
// roughly the decode's share.
void lookup_hit(benchmark::State& state) {
  const auto table = embedded_asset_table();
  for (auto _ : state) {
    benchmark::DoNotOptimize(stashwell::context::perfect_hash_lookup(table.asset_map, "/index.html"));
  }
}
BENCHMARK(lookup_hit);

}  // namespace
