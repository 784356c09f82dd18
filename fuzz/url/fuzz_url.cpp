// Arbitrary bytes as a URL, alone and against a base: whatever parses serialises to an
// href that parses back to the same href. The same holds after the parser has run with
// each state override on the result, where the URL API's setters would run it.
// Input: "base\ninput" parses input against base; without a newline, input alone.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/url/url.h"

namespace {

using stashwell::url::State;
using stashwell::url::Url;

void check_round_trip(const Url& url) {
  const std::string href = url.href();
  auto again = stashwell::url::parse(href);
  if (!again || again->href() != href) std::abort();
  // The getters read every field; they must agree with the serialisation's pieces.
  if (href.compare(0, url.protocol().size(), url.protocol()) != 0) std::abort();
  // The path's segments, walked one by one, are as many as it says and make its pathname.
  if (!url.has_opaque_path) {
    std::size_t count = 0;
    std::string joined;
    for (std::string_view segment : url.path) {
      if (segment.find('/') != std::string_view::npos) std::abort();
      joined += '/';
      joined += segment;
      ++count;
    }
    if (count != url.path.size() || joined != url.pathname()) std::abort();
  }
  (void)url.origin();
  (void)url.host_getter();
  (void)url.search();
  (void)url.hash();
}

// Whether the URL API's setter that uses `state` would run the parser on `url`; the
// opaque path state is URL pattern canonicalisation's, on an opaque path.
bool setter_runs(const Url& url, State state) {
  switch (state) {
    case State::Host:
    case State::Hostname:
    case State::PathStart: return !url.has_opaque_path;
    case State::Port: return url.host && !url.host->empty() && url.scheme != "file";
    case State::OpaquePath: return url.has_opaque_path;
    default: return true;
  }
}

void check_overrides(const Url& url, std::string_view value) {
  static constexpr State kStates[] = {State::SchemeStart, State::Host,       State::Hostname, State::Port,
                                      State::PathStart,   State::OpaquePath, State::Query,    State::Fragment};
  for (State state : kStates) {
    if (!setter_runs(url, state)) continue;
    Url changed = url;
    if (state == State::PathStart) changed.path.clear();
    if (state == State::OpaquePath) changed.opaque_path.clear();
    if (state == State::Query) changed.query.emplace();
    if (state == State::Fragment) changed.fragment.emplace();
    (void)stashwell::url::basic_url_parse(value, nullptr, &changed, state);
    // Only the setters promise an href that parses back: an opaque path built by
    // canonicalisation may end in a space, which a new parse trims.
    if (state == State::OpaquePath) {
      (void)changed.href();
      continue;
    }
    check_round_trip(changed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = stashwell::url::parse(text)) {
    check_round_trip(*url);
    check_overrides(*url, text);
  }
  const auto newline = text.find('\n');
  if (newline == std::string_view::npos) return 0;
  auto base = stashwell::url::parse(text.substr(0, newline));
  if (!base) return 0;
  const std::string_view input = text.substr(newline + 1);
  if (auto url = stashwell::url::parse(input, &*base)) {
    check_round_trip(*url);
    check_overrides(*url, input);
  }
  return 0;
}
