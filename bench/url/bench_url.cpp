// URL parsing speed over the inputs of the web-platform-tests data, and the cost per byte
// of addresses a page can make as long and as odd as it likes, against a plain address's.
#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// Bytes per second are over the address's length, so its time per byte compares with the
// plain address's.
void parse_address(benchmark::State& state, const std::string& input, const stashwell::url::Url* base) {
  for (auto _ : state) {
    auto url = stashwell::url::parse(input, base);
    if (!url) {
      state.SkipWithError("the address does not parse");
      return;
    }
    benchmark::DoNotOptimize(url);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

constexpr std::size_t k2MiB = 2 << 20;

// `prefix`, then `unit` repeated until the address is 2 MiB long, then `suffix`.
std::string long_address(std::string_view prefix, std::string_view unit, std::string_view suffix = "") {
  std::string s(prefix);
  s.reserve(k2MiB + unit.size() + suffix.size());
  while (s.size() + suffix.size() < k2MiB) s += unit;
  s += suffix;
  return s;
}

// A label of 1000 different CJK ideographs.
std::string long_label() {
  std::string label;
  for (char32_t cp = 0x4E00; cp < 0x4E00 + 1000; ++cp) {
    label += static_cast<char>(0xE0 | (cp >> 12));
    label += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    label += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return label;
}

struct LongCase {
  const char* name;
  std::function<std::string()> make;
  const char* base = nullptr;  // the address is relative to this one
};

const LongCase kLongCases[] = {
    {"plain_address", [] { return std::string("https://www.stashwell.example/dashboard?tab=1"); }},
    {"path_of_one_byte_segments", [] { return long_address("https://www.stashwell.example/", "a/"); }},
    {"path_of_long_segments",
     [] { return long_address("https://www.stashwell.example/", std::string(255, 'a') + "/"); }},
    {"relative_path_of_one_byte_segments", [] { return long_address("", "a/"); },
     "https://www.stashwell.example/dashboard/x"},
    {"path_of_single_dot_segments", [] { return long_address("https://www.stashwell.example/", "./"); }},
    {"path_of_double_dot_segments", [] { return long_address("https://www.stashwell.example/", "a/../"); }},
    {"path_of_spaces", [] { return long_address("https://www.stashwell.example/", " ", "x"); }},
    {"path_not_utf8", [] { return long_address("https://www.stashwell.example/", "\xFF"); }},
    {"non_special_path_of_one_byte_segments", [] { return long_address("stashwell://save/", "a/"); }},
    {"file_path_of_one_byte_segments", [] { return long_address("file:///", "a/"); }},
    {"query", [] { return long_address("https://www.stashwell.example/?", "a=b&"); }},
    {"fragment", [] { return long_address("https://www.stashwell.example/#", "a b "); }},
    {"userinfo", [] { return long_address("https://", "u:p@", "www.stashwell.example/"); }},
    {"ascii_host", [] { return long_address("https://", "a.", "stashwell.example/"); }},
    {"percent_encoded_host", [] { return long_address("https://", "%61.", "stashwell.example/"); }},
    {"non_ascii_host", [] { return long_address("https://", "\xC3\xBC.", "stashwell.example/"); }},
    // The worst host there is: labels of 1000 different code points (the most ICU's
    // Punycode takes), whose encoding costs each label its length squared.
    {"non_ascii_host_of_long_labels", [] { return long_address("https://", long_label() + ".", "stashwell.example/"); }},
    {"ipv4_host", [] { return long_address("https://", "0", "1.2.3/"); }},
    {"opaque_path", [] { return long_address("data:", "a "); }},
};

[[maybe_unused]] const bool kLongCasesRegistered = [] {
  for (const LongCase& c : kLongCases) {
    std::optional<stashwell::url::Url> base;
    if (c.base) base = stashwell::url::parse(c.base);
    benchmark::RegisterBenchmark(c.name, [input = c.make(), base](benchmark::State& state) {
      parse_address(state, input, base ? &*base : nullptr);
    });
  }
  return true;
}();

// The serializer on a long path: the href of a parsed address, per byte of that href.
void BM_href_of_path_of_one_byte_segments(benchmark::State& state) {
  const auto url = stashwell::url::parse(long_address("https://www.stashwell.example/", "a/"));
  for (auto _ : state) benchmark::DoNotOptimize(url->href());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * url->href().size()));
}
BENCHMARK(BM_href_of_path_of_one_byte_segments);

}  // namespace

BENCHMARK_MAIN();
