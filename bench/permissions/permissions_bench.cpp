// The permission part of the context build, and the per-request costs of the lookup.
#include <benchmark/benchmark.h>

#include "lib/url/url.h"
#include "permissions/command_authority.h"

namespace stashwell::context {
namespace {

CommandAuthority make_authority() {
  ResolvedAccessTables tables;
  tables.allowed = build_command_grants();
  return build_command_authority(build_permission_catalogue(), std::move(tables));
}

// 561 window-pattern and 465 URL-pattern compilations.
void BM_BuildCommandGrants(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_command_grants());
}
BENCHMARK(BM_BuildCommandGrants)->Unit(benchmark::kMicrosecond);

// Catalogue, grants and authority: the permission steps of the context build.
void BM_BuildAuthority(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(make_authority());
}
BENCHMARK(BM_BuildAuthority)->Unit(benchmark::kMicrosecond);

// The dashboard page of the service's origin: its pattern text with "*" as "dashboard".
url::Url dashboard_page() {
  std::string page = default_grant_pattern_texts().remote[0];
  page.replace(page.size() - 1, 1, "dashboard");
  return *url::parse(page);
}

void BM_RemoteOriginMatch(benchmark::State& state) {
  const auto pattern = *parse_remote_origin_pattern(default_grant_pattern_texts().remote[0]);
  const url::Url page = dashboard_page();
  for (auto _ : state) benchmark::DoNotOptimize(remote_origin_matches(pattern, page));
}
BENCHMARK(BM_RemoteOriginMatch);

void resolve(benchmark::State& state, const char* command, const char* window) {
  static const CommandAuthority authority = make_authority();
  const RequestOrigin origin = RemoteRequest{dashboard_page()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(resolve_command_access(authority, command, window, window, origin));
  }
}
void BM_ResolveAllowed(benchmark::State& state) { resolve(state, "plugin:window|title", "main"); }
void BM_ResolveRefusedNoKey(benchmark::State& state) { resolve(state, "plugin:window|set_title", "main"); }
void BM_ResolveRefusedWindow(benchmark::State& state) { resolve(state, "plugin:window|title", "other"); }
BENCHMARK(BM_ResolveAllowed);
BENCHMARK(BM_ResolveRefusedNoKey);
BENCHMARK(BM_ResolveRefusedWindow);

}  // namespace
}  // namespace stashwell::context
