// Arbitrary argument lists through the start-up link intake and routing: never a
// crash, and a routed address is always on the service's origin. The input is split at
// NUL bytes into arguments; an argument starting with 0xFF stands for one that is not
// valid text.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/link_routing.h"
#include "config/build_config.h"
#include "lib/url/url.h"
#include "plugins/deep_link/link_intake.h"

using namespace stashwell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string origin = url::parse(SERVICE_ORIGIN)->origin();
  static const auto config =
      *plugins::deep_link::parse_deep_link_config(
           plugins::deep_link::Json::parse(R"({"desktop":{"schemes":["stashwell","other"]}})"))
           .value();

  std::vector<os::CommandLineArg> args;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    auto nul = rest.find('\0');
    std::string_view a = rest.substr(0, nul);
    if (!a.empty() && static_cast<unsigned char>(a[0]) == 0xFF) {
      args.emplace_back(std::nullopt);
    } else {
      args.emplace_back(std::string(a));
    }
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }

  plugins::deep_link::LinkIntakeState state;
  state.config = config;
  int events = 0;
  plugins::deep_link::take_start_link(state, args, [&](std::string_view, const plugins::deep_link::Json&) {
    ++events;
    return ok();
  });
  auto links = plugins::deep_link::current_start_links(state);
  if (links.has_value() != (events == 1) || (links && (args.size() != 2 || links->size() != 1))) std::abort();
  if (!links) return 0;
  for (const auto& link : *links) {
    auto address = app::route_deep_link(link.href());
    // Only "stashwell" links are routed; the other configured scheme is taken but not routed.
    if (link.scheme == "stashwell" && !address) std::abort();
    if (!address) continue;
    auto parsed = url::parse(*address);
    if (!parsed || parsed->origin() != origin) std::abort();
  }
  return 0;
}
