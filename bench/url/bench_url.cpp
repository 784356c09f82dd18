// URL parsing speed over the inputs of the web-platform-tests data.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/url/url.h"

namespace {

struct Inputs {
  std::vector<std::string> plain;                              // inputs that parse without a base
  std::vector<std::pair<std::string, stashwell::url::Url>> with_base;  // inputs with their parsed base
  std::size_t plain_bytes = 0, with_base_bytes = 0;
};

const Inputs& inputs() {
  static const Inputs data = [] {
    Inputs d;
    std::ifstream in(WPT_DIR "/urltestdata.json");
    auto cases = nlohmann::json::parse(in);
    for (const auto& c : cases) {
      if (!c.is_object() || c.value("failure", false)) continue;
      std::string input = c["input"];
      if (c["base"].is_null()) {
        if (stashwell::url::parse(input)) {
          d.plain.push_back(input);
          d.plain_bytes += input.size();
        }
      } else if (auto base = stashwell::url::parse(c["base"].get<std::string>())) {
        d.with_base.emplace_back(input, *base);
        d.with_base_bytes += input.size();
      }
    }
    return d;
  }();
  return data;
}

void BM_parse_wpt_inputs(benchmark::State& state) {
  const auto& d = inputs();
  for (auto _ : state) {
    for (const auto& input : d.plain) benchmark::DoNotOptimize(stashwell::url::parse(input));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.plain.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.plain_bytes));
  state.counters["ns_per_url"] = benchmark::Counter(static_cast<double>(state.iterations() * d.plain.size()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                    benchmark::Counter::kIs1000);
}
BENCHMARK(BM_parse_wpt_inputs);

void BM_parse_wpt_inputs_with_base(benchmark::State& state) {
  const auto& d = inputs();
  for (auto _ : state) {
    for (const auto& [input, base] : d.with_base) benchmark::DoNotOptimize(stashwell::url::parse(input, &base));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.with_base.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.with_base_bytes));
}
BENCHMARK(BM_parse_wpt_inputs_with_base);

void BM_parse_dashboard_address(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(stashwell::url::parse("https://www.stashwell.example/dashboard?tab=1"));
}
BENCHMARK(BM_parse_dashboard_address);

}  // namespace

BENCHMARK_MAIN();
