// Turns a start-up link of the program's link scheme into the address of a page on the
// service's origin. Pure functions: no state, no errors, no window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stashwell::app {

// The page that `link` names, as an absolute address on SERVICE_ORIGIN; nothing when
// the link does not parse as a URL or its scheme is not "stashwell".
std::optional<std::string> route_deep_link(std::string_view link);

// The save page with the link's query and the source marker.
std::string save_page_url(std::optional<std::string_view> query);

// `page` made absolute on SERVICE_ORIGIN; http:// and https:// addresses pass unchanged.
std::string dashboard_url(std::string_view page);

}  // namespace stashwell::app
