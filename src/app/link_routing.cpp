/*
 * Maps a link of the "stashwell" scheme onto a page address on SERVICE_ORIGIN. route_deep_link
 * parses the link and picks a page by its host or, when the host is empty, by its path. It then
 * hands that choice to save_page_url or dashboard_url, which both build on on_origin. A link of
 * the right scheme always gets an address: a name it does not know still becomes a page on the
 * origin.
 */
#include "app/link_routing.h"

#include "config/build_config.h"
#include "lib/url/url.h"

namespace stashwell::app {
namespace {

constexpr std::string_view kLinkScheme = "stashwell";
constexpr std::string_view kSavePath = "/save";

std::string on_origin(std::string_view path) {
  std::string out;
  out.reserve(SERVICE_ORIGIN.size() + path.size());
  out += SERVICE_ORIGIN;
  out += path;
  return out;
}

// An empty host: the path names the page.
std::string route_by_path(std::string_view path, const std::optional<std::string>& query) {
  if (path.empty()) return dashboard_url("/dashboard");
  if (path == kSavePath) return save_page_url(query);
  if (path == "/settings" || path == "/download" || path == "/dashboard") return dashboard_url(path);
  if (path.front() == '/') return dashboard_url(path);
  // An opaque path ("stashwell:settings") names no page.
  return dashboard_url("/dashboard");
}

}  // namespace

std::optional<std::string> route_deep_link(std::string_view link) {
  auto parsed = url::parse(link);
  if (!parsed || parsed->scheme != kLinkScheme) return std::nullopt;

  const std::string host = parsed->host.value_or(std::string());
  // A missing host and an empty one both route by the path.
  if (host.empty()) return route_by_path(parsed->pathname(), parsed->query);
  if (host == "save") return save_page_url(parsed->query);
  if (host == "settings") return dashboard_url("/settings");
  if (host == "download") return dashboard_url("/download");
  if (host == "dashboard") return dashboard_url("/dashboard");
  return dashboard_url("/" + host);
}

std::string save_page_url(std::optional<std::string_view> query) {
  std::string out = on_origin(kSavePath);
  // An empty query counts as none: "u=1" gives SERVICE_ORIGIN + "/save?u=1&source=desktop", and no
  // query gives SERVICE_ORIGIN + "/save?source=desktop".
  if (query && !query->empty()) {
    out += '?';
    out += *query;
    // A plain substring test: "resource=1" counts as carrying a source already.
    if (query->find("source=") == std::string_view::npos) out += "&source=desktop";
  } else {
    out += "?source=desktop";
  }
  return out;
}

std::string dashboard_url(std::string_view page) {
  if (page.starts_with("http://") || page.starts_with("https://")) return std::string(page);
  if (!page.empty() && page.front() == '/') return on_origin(page);
  // A page without a leading slash gets one: "settings" becomes SERVICE_ORIGIN + "/settings".
  std::string out = on_origin("/");
  out += page;
  return out;
}

}  // namespace stashwell::app
