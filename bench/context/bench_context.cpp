// The context build alone: the record, the catalogue, the 96 grants with their pattern
// compilations, and the authority. Goal: under 1 ms.
#include <benchmark/benchmark.h>

#include "context/build_app_context.h"

namespace {

void BM_BuildAppContext(benchmark::State& state) {
  for (auto _ : state) {
    stashwell::context::ApplicationContext context =
        stashwell::context::build_app_context(stashwell::context::embedded_asset_table());
    benchmark::DoNotOptimize(context);
  }
}
BENCHMARK(BM_BuildAppContext)->Unit(benchmark::kMicrosecond);

// Its three largest steps, to see where the time goes.
void BM_PermissionCatalogue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(stashwell::context::build_permission_catalogue());
}
BENCHMARK(BM_PermissionCatalogue)->Unit(benchmark::kMicrosecond);

void BM_CommandGrants(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(stashwell::context::build_command_grants());
}
BENCHMARK(BM_CommandGrants)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
