// route_deep_link per link, over the links of the routing table.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/link_routing.h"

namespace {

// The 27 links mix well-formed, oddly cased, percent-encoded, malformed and foreign-scheme forms,
// so the time per item averages over many routing paths instead of one.
const std::vector<std::string> kLinks = {
    "stashwell://save?id=7", "stashwell://save", "stashwell://save?", "stashwell://save?source=web",
    "stashwell://save?resource=1", "stashwell://save?Source=web", "stashwell://save?q=a b",
    "stashwell://save/extra?id=7#top", "stashwell://save:8080?id=7", "stashwell:///save?id=7",
    "stashwell:/save?id=7", "stashwell:///save/?id=7", "stashwell://settings/x?y=1#z",
    "stashwell://download:443/x", "STASHWELL://dashboard", "stashwell://Settings",
    "stashwell://items/9?x=1", "stashwell://caf%C3%A9", "stashwell://", "stashwell:",
    "stashwell:settings", "stashwell:///items/9?x=1", "stashwell:///", "stashwell:///a/../b",
    "stashwell://a b", "other://save", "save",
};

void BM_RouteDeepLink(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto address = stashwell::app::route_deep_link(kLinks[i]);
    benchmark::DoNotOptimize(address);
    // Wrapping the index at the end cycles through the links in order: after the 27th link the
    // next iteration routes the first again, so each link gets an equal share.
    if (++i == kLinks.size()) i = 0;
  }
  // Each iteration routes exactly one link, so items processed equals the iteration count.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RouteDeepLink);

}  // namespace
