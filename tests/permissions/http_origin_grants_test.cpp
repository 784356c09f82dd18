// The grants of a build whose service is a plain-http origin with a port (the
// end-to-end build's stand-in service): what the pattern texts become and which grant
// admits the service's pages.
#include <gtest/gtest.h>

#include "config/build_config.h"
#include "permissions/command_authority.h"

namespace stashwell::context {
namespace {

TEST(HttpOriginGrants, TheServiceIsAdmittedThroughTheSecondGrant) {
  ASSERT_EQ(std::string_view(SERVICE_ORIGIN), "http://127.0.0.1:47601");
  const GrantPatternTexts texts = default_grant_pattern_texts();
  EXPECT_EQ(texts.remote[0], "http://127.0.0.1:47601/*");
  EXPECT_EQ(texts.remote[1], "https://127.0.0.1/*");

  ResolvedAccessTables t;
  t.allowed = build_command_grants();
  const CommandAuthority a = build_command_authority({}, std::move(t));
  const auto& list = a.allowed.at("plugin:window|title");
  struct Case {
    const char* page;
    int grant;  // index in the key's list, -1: refused
  };
  const Case cases[] = {
      {"http://127.0.0.1:47601/dashboard", 1},
      {"http://127.0.0.1:47601/save?item=7&source=x#f", 1},
      {"http://127.0.0.1:47602/dashboard", -1},
      {"http://127.0.0.1/dashboard", -1},
      {"http://localhost:47601/dashboard", -1},
      {"https://127.0.0.1:47601/dashboard", -1},
      {"https://127.0.0.1/", 2},
  };
  for (const Case& c : cases) {
    auto grants = resolve_command_access(a, "plugin:window|title", "main", "main",
                                         classify_request_origin(c.page, "stashwell-app", "localhost"));
    int found = -1;
    if (grants) {
      ASSERT_EQ(grants->size(), 1u);
      for (std::size_t i = 0; i < list.size(); ++i) {
        const auto* p = remote_pattern(list[i].origin);
        if (p && p->compiled == remote_pattern(grants->front().origin)->compiled) found = int(i);
      }
    }
    EXPECT_EQ(found, c.grant) << c.page;
  }
}

}  // namespace
}  // namespace stashwell::context
