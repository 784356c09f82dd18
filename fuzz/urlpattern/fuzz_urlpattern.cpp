// Input: a constructor string, a NUL byte, a page address. Compiling the pattern (with
// and without a base, and component by component as an init) and matching the address
// must never crash or hang; regular expressions run under match limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/url/url.h"
#include "lib/urlpattern/urlpattern.h"

using stashwell::urlpattern::UrlPattern;
using stashwell::urlpattern::UrlPatternInit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto cut = in.find('\0');
  const std::string_view pattern = in.substr(0, cut);
  const std::string_view address = cut == std::string_view::npos ? "https://a.example/b?c#d"
                                                                 : in.substr(cut + 1);
  const auto url = stashwell::url::parse(address);
  auto exercise = [&](const UrlPattern& p) {
    if (url) (void)p.matches(*url);
    (void)p.test(address);
    (void)p.exec(address);
    (void)p.has_regexp_groups();
    // A pattern's own strings make a pattern again.
    UrlPatternInit init{p.protocol(), p.username(), p.password(), p.hostname(), p.port(),
                        p.pathname(), p.search(),   p.hash(),     std::nullopt};
    auto again = UrlPattern::create(init);
    if (again && url) (void)again->matches(*url);
  };
  if (auto p = UrlPattern::create(pattern)) exercise(*p);
  if (auto p = UrlPattern::create(pattern, std::string_view("https://base.example/x/"))) exercise(*p);
  UrlPatternInit as_path;
  as_path.pathname = std::string(pattern);
  if (auto p = UrlPattern::create(as_path, {.ignore_case = true})) exercise(*p);
  UrlPatternInit as_host;
  as_host.hostname = std::string(pattern);
  if (auto p = UrlPattern::create(as_host)) exercise(*p);
  return 0;
}
