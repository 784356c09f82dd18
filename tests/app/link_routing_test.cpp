#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/link_routing.h"
#include "config/build_config.h"

namespace stashwell::app {
namespace {

// A link and the path its page has on the service's origin (nothing: no address).
struct RouteCase {
  std::string link;
  std::optional<std::string> page;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.link; }

class RouteDeepLink : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteDeepLink, GivesThePageOnTheServiceOrigin) {
  const auto& c = GetParam();
  std::optional<std::string> expected;
  if (c.page) expected = std::string(SERVICE_ORIGIN) + *c.page;
  EXPECT_EQ(route_deep_link(c.link), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Links, RouteDeepLink,
    ::testing::Values(
        RouteCase{"stashwell://save?id=7", "/save?id=7&source=desktop"},
        RouteCase{"stashwell://save", "/save?source=desktop"},
        RouteCase{"stashwell://save?", "/save?source=desktop"},
        RouteCase{"stashwell://save?source=web", "/save?source=web"},
        RouteCase{"stashwell://save?resource=1", "/save?resource=1"},
        RouteCase{"stashwell://save?Source=web", "/save?Source=web&source=desktop"},
        RouteCase{"stashwell://save?q=a b", "/save?q=a%20b&source=desktop"},
        RouteCase{"stashwell://save/extra?id=7#top", "/save?id=7&source=desktop"},
        RouteCase{"stashwell://save:8080?id=7", "/save?id=7&source=desktop"},
        RouteCase{"stashwell:///save?id=7", "/save?id=7&source=desktop"},
        RouteCase{"stashwell:/save?id=7", "/save?id=7&source=desktop"},
        RouteCase{"stashwell:///save/?id=7", "/save/"},
        RouteCase{"stashwell://settings/x?y=1#z", "/settings"},
        RouteCase{"stashwell://download:443/x", "/download"},
        RouteCase{"STASHWELL://dashboard", "/dashboard"},
        RouteCase{"stashwell://Settings", "/Settings"},
        RouteCase{"stashwell://items/9?x=1", "/items"},
        RouteCase{"stashwell://caf%C3%A9", "/caf%C3%A9"},
        RouteCase{"stashwell://", "/dashboard"},
        RouteCase{"stashwell:", "/dashboard"},
        RouteCase{"stashwell:settings", "/dashboard"},
        RouteCase{"stashwell:///items/9?x=1", "/items/9"},
        RouteCase{"stashwell:///", "/"},
        RouteCase{"stashwell:///a/../b", "/b"},
        RouteCase{"stashwell://a b", std::nullopt},
        RouteCase{"other://save", std::nullopt},
        RouteCase{"save", std::nullopt},
        // the named pages by path, and user information that is never part of the host
        RouteCase{"stashwell:///settings?x=1", "/settings"},
        RouteCase{"stashwell:///download#f", "/download"},
        RouteCase{"stashwell:///dashboard?x=1", "/dashboard"},
        RouteCase{"stashwell://user:pw@save?id=7", "/save?id=7&source=desktop"},
        RouteCase{"stashwell://caf\xC3\xA9", "/caf%C3%A9"}));

struct PageCase {
  std::string page;
  std::string address;  // "~" stands for SERVICE_ORIGIN at the start
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.page; }

class DashboardUrl : public ::testing::TestWithParam<PageCase> {};

TEST_P(DashboardUrl, MakesThePageAbsolute) {
  const auto& c = GetParam();
  std::string expected = c.address;
  if (expected.starts_with("~")) expected = std::string(SERVICE_ORIGIN) + expected.substr(1);
  EXPECT_EQ(dashboard_url(c.page), expected);
}

INSTANTIATE_TEST_SUITE_P(Pages, DashboardUrl,
                         ::testing::Values(PageCase{"", "~/"}, PageCase{"items", "~/items"},
                                           PageCase{"/items?x=1", "~/items?x=1"},
                                           PageCase{"https://example.com/x", "https://example.com/x"},
                                           PageCase{"http://example.com/x", "http://example.com/x"},
                                           PageCase{"HTTPS://x", "~/HTTPS://x"},
                                           PageCase{"http:/", "~/http:/"}));

TEST(SavePageUrl, AbsentAndEmptyQueriesAreAlike) {
  EXPECT_EQ(save_page_url(std::nullopt), std::string(SERVICE_ORIGIN) + "/save?source=desktop");
  EXPECT_EQ(save_page_url(""), std::string(SERVICE_ORIGIN) + "/save?source=desktop");
}

}  // namespace
}  // namespace stashwell::app
