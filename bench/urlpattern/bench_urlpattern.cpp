// URL pattern costs at start-up (the program compiles 465 remote-origin patterns: 93
// command keys times five texts) and per page-script call (one match of a parsed URL).
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "lib/url/url.h"
#include "lib/urlpattern/urlpattern.h"

namespace {

using stashwell::urlpattern::UrlPattern;

constexpr std::string_view kRemoteTexts[] = {
    "https://www.stashwell.example/*", "https://stashwell.example/*", "https://*.supabase.co/*",
    "https://polar.sh/*", "https://*.polar.sh/*"};
constexpr int kKeys = 93;

// Each iteration compiles every text once per key, 93 times 5 giving 465 patterns.
void BM_Compile465ProgramPatterns(benchmark::State& state) {
  std::vector<UrlPattern> patterns;
  // The capacity stays 465 after clear, so push_back never reallocates inside the timed part.
  patterns.reserve(kKeys * 5);
  for (auto _ : state) {
    // Clearing happens with timing paused, so destroying the previous iteration's patterns is not
    // counted.
    state.PauseTiming();
    patterns.clear();
    state.ResumeTiming();
    for (int key = 0; key < kKeys; ++key) {
      for (std::string_view text : kRemoteTexts) {
        auto p = UrlPattern::create(text);
        if (!p) state.SkipWithError(p.error().message.c_str());
        patterns.push_back(std::move(p.value()));
      }
    }
    // Passing the data pointer keeps the compiled patterns observable, so the compilations cannot
    // be dropped.
    benchmark::DoNotOptimize(patterns.data());
  }
  // A fixed 465 per iteration; time per pattern is the iteration time divided by it.
  state.counters["patterns"] = static_cast<double>(kKeys * 5);
}
BENCHMARK(BM_Compile465ProgramPatterns)->Unit(benchmark::kMicrosecond);

// One compilation per iteration; the captures below compare a wildcard subdomain, a fixed host and
// a pathname with a regexp group.
void BM_CompileOne(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    auto p = UrlPattern::create(text);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK_CAPTURE(BM_CompileOne, suffix_host, std::string_view("https://*.supabase.co/*"));
BENCHMARK_CAPTURE(BM_CompileOne, fixed_host, std::string_view("https://www.stashwell.example/*"));
BENCHMARK_CAPTURE(BM_CompileOne, regexp_group,
                  std::string_view("https://*.example.com/items/:id(\\d+)"));

// The two halves of a compilation: the constructor string, then the init.
void BM_ParseConstructorString(benchmark::State& state) {
  for (auto _ : state) {
    auto init = stashwell::urlpattern::parse_constructor_string("https://*.supabase.co/*");
    benchmark::DoNotOptimize(init);
  }
}
BENCHMARK(BM_ParseConstructorString);

void BM_CreateFromInit(benchmark::State& state) {
  // Parsed once before the loop, so only the init-to-pattern step is timed; with the same text,
  // this and BM_ParseConstructorString split the suffix_host compilation in two.
  const auto init = stashwell::urlpattern::parse_constructor_string("https://*.supabase.co/*").value();
  for (auto _ : state) {
    auto p = UrlPattern::create(init);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_CreateFromInit);

void BM_Match(benchmark::State& state, std::string_view pattern_text, std::string_view address,
              bool expected) {
  auto pattern = UrlPattern::create(pattern_text);
  auto url = stashwell::url::parse(address);
  // Setup and a single check of the expected result run before the loop, so a wrong pattern or
  // address reports an error instead of timing the wrong path.
  if (!pattern || !url) {
    state.SkipWithError("setup failed");
    return;
  }
  if (pattern->matches(*url) != expected) {
    state.SkipWithError("unexpected match result");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(pattern->matches(*url));
}
BENCHMARK_CAPTURE(BM_Match, granted_subdomain, std::string_view("https://*.supabase.co/*"),
                  std::string_view("https://abcd.supabase.co/auth/v1/callback?code=1#x"), true);
BENCHMARK_CAPTURE(BM_Match, granted_service, std::string_view("https://www.stashwell.example/*"),
                  std::string_view("https://www.stashwell.example/app/library"), true);
BENCHMARK_CAPTURE(BM_Match, refused_host, std::string_view("https://www.stashwell.example/*"),
                  std::string_view("https://evil.example/app/library"), false);
// Same host with an explicit port 8443, which the pattern text does not name, so no match is
// expected.
BENCHMARK_CAPTURE(BM_Match, refused_port, std::string_view("https://www.stashwell.example/*"),
                  std::string_view("https://www.stashwell.example:8443/app/library"), false);
BENCHMARK_CAPTURE(BM_Match, regexp_group, std::string_view("https://*.example.com/items/:id(\\d+)"),
                  std::string_view("https://a.example.com/items/12345"), true);

// What a refused remote call costs: every one of the five remote grants is tried.
void BM_MatchFiveGrantsRefused(benchmark::State& state) {
  std::vector<UrlPattern> patterns;
  for (std::string_view text : kRemoteTexts) patterns.push_back(UrlPattern::create(text).value());
  // The host starts with supabase.co but lies under another domain, so none of the five patterns
  // match.
  const auto url = stashwell::url::parse("https://supabase.co.evil.example/x").value();
  for (auto _ : state) {
    bool any = false;
    // The || stops at the first match; since none match here, all five patterns are tried each
    // iteration.
    for (const auto& p : patterns) any = any || p.matches(url);
    benchmark::DoNotOptimize(any);
  }
}
BENCHMARK(BM_MatchFiveGrantsRefused);

}  // namespace

BENCHMARK_MAIN();
