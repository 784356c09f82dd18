// Any text given to route_deep_link gives no address, or an address that parses and
// lies on the service's origin.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/link_routing.h"
#include "config/build_config.h"
#include "lib/url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string origin = stashwell::url::parse(stashwell::SERVICE_ORIGIN)->origin();
  std::string_view link(reinterpret_cast<const char*>(data), size);
  auto address = stashwell::app::route_deep_link(link);
  if (!address) return 0;
  auto parsed = stashwell::url::parse(*address);
  if (!parsed || parsed->origin() != origin) std::abort();
  return 0;
}
