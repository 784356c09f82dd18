// The shell built from the program's own context on the headless backend: the window
// "main" as configured, and page commands through the real authority.
#include <gtest/gtest.h>

#include "config/build_config.h"
#include "context/build_app_context.h"
#include "shell/app_spec.h"
#include "shell/backend/headless/headless_backend.h"
#include "shell/command_channel.h"

namespace stashwell::shell {
namespace {

// The window is read inside the run body, while the loop is live and "main" exists. Its settings
// come from the program's own context built on the embedded asset table, so each expectation
// checks that configuration reaches the backend unchanged.
TEST(ShellWithContext, TheConfiguredWindowIsCreatedAsSet) {
  auto app = headless::build_headless_app(new_app_builder(), context::build_app_context(context::embedded_asset_table()));
  ASSERT_TRUE(app) << app.error().message;
  std::optional<headless::HeadlessWindowState> state;
  headless::run_headless(*app, [&](ShellApp&) { state = app->backend->window_state("main"); });
  ASSERT_TRUE(state);
  EXPECT_EQ(state->url, std::string(SERVICE_ORIGIN) + "/dashboard");
  EXPECT_EQ(state->title, "Stashwell");
  EXPECT_EQ(state->inner_size, (PhysicalSize{1280, 840}));
  EXPECT_EQ(state->min_size, (PhysicalSize{390, 700}));
  // (1920 − 1280) / 2 = 320 and (1080 − 840) / 2 = 120, so the outer position is the inner size
  // centred on that screen.
  EXPECT_EQ(state->outer_position, (PhysicalPosition{320, 120}));  // centred on 1920x1080
  EXPECT_FALSE(state->drag_drop_enabled);
  EXPECT_TRUE(state->has_icon);
  EXPECT_TRUE(state->visible);
}

TEST(ShellWithContext, PageCommandsGoThroughTheAuthority) {
  auto app = headless::build_headless_app(new_app_builder(), context::build_app_context(context::embedded_asset_table()));
  ASSERT_TRUE(app);
  auto& h = *app;
  const std::string local = "stashwell-app://localhost/index.html";
  const std::string service = std::string(SERVICE_ORIGIN) + "/dashboard";
  struct Case {
    std::string command, page;
    bool ok;
    Json expected;  // the result, or the error text
  };
  // The title is answered for both the local and the service page. Each failure carries its own
  // text: a command the service page is not granted, a plugin that is not installed, and a bare
  // name with no plugin prefix.
  const std::vector<Case> cases{
      {"plugin:window|title", local, true, "Stashwell"},
      {"plugin:window|title", service, true, "Stashwell"},
      {"plugin:window|set_title", service, false, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:tray|new", service, false, "plugin tray not found"},
      {"hello", local, false, "Command hello not found"},
  };
  headless::run_headless(h, [&](ShellApp& a) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.command + " from " + c.page);
      // Each message carries this app's invocation key and the sending page's URL, which the
      // authority judges by. The reply comes back asynchronously, so the loop is pumped until the
      // backend holds one for this id.
      auto id = h.backend->send_page_message("main", {c.command, "{}", invocation_key(a), c.page});
      ASSERT_TRUE(h.backend->pump_until([&] { return h.backend->reply(id).has_value(); }));
      auto reply = *h.backend->reply(id);
      // Whichever side of the reply is present is printed, so a mismatch shows either the value or
      // the error text.
      ASSERT_EQ(reply.ok(), c.ok) << (reply.ok() ? reply->dump() : reply.error().message);
      if (c.ok) {
        EXPECT_EQ(*reply, c.expected);
      } else {
        EXPECT_EQ(reply.error().message, c.expected.get<std::string>());
      }
    }
  });
}

}  // namespace
}  // namespace stashwell::shell
