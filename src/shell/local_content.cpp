// The local content scheme: stashwell-app://localhost/<path> answers from the embedded
// front end.
#include <array>
#include <utility>

#include "assets/embedded_assets.h"
#include "shell/app_core.h"
#include "shell/command_channel.h"

namespace stashwell::shell {

// Matches the file name's last extension against the table, ignoring case. For example,
// "/img/Logo.PNG" gives ".PNG" and then "image/png", while "/dir.v2/readme" has the name "readme",
// has no dot, and gets application/octet-stream, as an unknown extension does.
std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view ext = name.substr(dot);
  for (const auto& [suffix, type] : types) {
    // The length check comes first, so the character loop never reads past the suffix.
    if (ext.size() != suffix.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < ext.size() && same; ++i) {
      char c = ext[i];
      // Only ASCII letters are folded; every suffix in the table is lowercase.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == suffix[i];
    }
    if (same) return type;
  }
  return "application/octet-stream";
}

namespace {
// The body is the three bytes "404".
LocalResponse not_found() { return LocalResponse{404, "text/plain", {'4', '0', '4'}}; }
}  // namespace

LocalResponse serve_local_content(const context::AssetProvider* assets, std::string_view address) {
  auto parsed = url::basic_url_parse(address);
  // Without an asset provider, or with an address that does not parse or has another scheme or
  // host, the answer is 404.
  if (!assets || !parsed || parsed->scheme != LOCAL_CONTENT_SCHEME || parsed->hostname() != LOCAL_CONTENT_HOST) {
    return not_found();
  }
  std::string key = parsed->pathname();
  // The root maps to /index.html, and the content type is then taken from the mapped key.
  if (key.empty() || key == "/") key = "/index.html";
  auto body = assets->get_asset(key);
  if (!body) return not_found();
  return LocalResponse{200, std::string(content_type_for(key)), std::move(*body)};
}

}  // namespace stashwell::shell
