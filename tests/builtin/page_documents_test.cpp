// What a page's document makes through its commands belongs to it: reachable only from
// it, released when the window's page moves on or the window closes, and bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_channel.h"
#include "shell/builtin/resource_table.h"
#include "shell/page_documents.h"
#include "shell/page_events.h"

namespace stashwell::testing {
namespace {

using shell::Json;

// A part of a document that counts how many of its kind are alive.
struct Counted {
  static inline int alive = 0;
  Counted() { ++alive; }
  ~Counted() { --alive; }
  int uses = 0;
};

TEST(PageDocuments, APartGoesWithItsDocumentAndNothingOutlivesIt) {
  shell::PageDocuments store;
  auto touch = [&](std::string_view window, std::uint64_t document) {
    return store.with<Counted>({window, document}, [](Counted& c) { return ++c.uses; });
  };
  (void)store.set_current("main", 1);
  (void)store.set_current("other", 2);
  EXPECT_EQ(touch("main", 1), 1);
  EXPECT_EQ(touch("main", 1), 2);
  EXPECT_EQ(touch("other", 2), 1);
  EXPECT_EQ(Counted::alive, 2);
  // Not its window's document, or none at all: nothing is made.
  EXPECT_EQ(touch("main", 2), std::nullopt);
  EXPECT_EQ(touch("nowhere", 1), std::nullopt);
  EXPECT_EQ(touch("main", 0), std::nullopt);
  EXPECT_EQ(Counted::alive, 2);

  // A navigation: the old document's part comes back to be let go; a late command of the
  // old document makes nothing.
  {
    auto gone = store.set_current("main", 3);
    EXPECT_FALSE(gone.empty());
  }
  EXPECT_EQ(Counted::alive, 1);
  EXPECT_EQ(touch("main", 1), std::nullopt);
  EXPECT_EQ(touch("main", 3), 1);
  // The same document again changes nothing.
  EXPECT_TRUE(store.set_current("main", 3).empty());
  EXPECT_EQ(touch("main", 3), 2);
  // A web process's end, then a window's close.
  (void)store.set_current("main", 0);
  EXPECT_EQ(touch("main", 3), std::nullopt);
  (void)store.close_window("other");
  EXPECT_EQ(touch("other", 2), std::nullopt);
  EXPECT_EQ(Counted::alive, 0);
}

// The program's own grants: "main" is granted to the local page, "other" to nothing, so
// commands from another document are sent from "main" after its page moved on.
class Documents : public ::testing::Test {
 protected:
  HeadlessChannel channel;
  std::string call(const std::string& command, Json args) { return channel.call(command, std::move(args)); }
};

TEST_F(Documents, WhatAPageMadeIsItsOwnAndGoesWithIt) {
  ASSERT_TRUE(channel.ok());
  const Json pixels = Json::array({1, 2, 3, 4});
  const Json image = {{"width", 1}, {"height", 1}, {"rgba", pixels}};
  channel.run([&] {
    EXPECT_EQ(call("plugin:image|new", image), "ok 1");
    EXPECT_EQ(call("plugin:image|new", image), "ok 2");
    EXPECT_EQ(call("plugin:resources|close", {{"rid", 1}}), "ok null");
    EXPECT_EQ(call("plugin:event|listen", {{"event", "e"}, {"handler", 1}}), "ok 1");
    EXPECT_EQ(call("plugin:app|register_listener", {{"event", "onResume"}, {"handler", 4}}), "ok null");

    // The next document of the window: the ids it was given mean nothing here.
    channel.backend().replace_document("main");
    EXPECT_EQ(call("plugin:image|size", {{"rid", 2}}), "error resource id 2 is not an image");
    EXPECT_EQ(call("plugin:resources|close", {{"rid", 2}}), "error resource id 2 is invalid");
    EXPECT_EQ(call("plugin:app|remove_listener", {{"event", "onResume"}, {"handler", 4}}),
              "error no listener 4 for the event onResume");
    EXPECT_EQ(call("plugin:image|new", image), "ok 1");
    EXPECT_EQ(call("plugin:image|rgba", {{"rid", 1}}), "ok [1,2,3,4]");
    ASSERT_TRUE(emit_event(channel.app(), "e", 1));

    // After the web process ended, a command still under way for the page makes nothing.
    const std::uint64_t ended = channel.backend().document("main");
    channel.backend().end_document("main");
    EXPECT_EQ(channel.send({"plugin:image|new", image.dump(), channel.key(), kLocalPage, false, ended}),
              "error its page is gone");
  });
  // The first document's listener went with it: the event found nobody.
  EXPECT_TRUE(channel.backend().delivered_events().empty());
}

TEST_F(Documents, SizesAreBoundedAndARefusalKeepsNothing) {
  ASSERT_TRUE(channel.ok());
  const std::string max_name(shell::MAX_EVENT_NAME_BYTES, 'e');
  const std::string bad_event = "error invalid argument \"event\" of command ";
  channel.run([&] {
    // An event name.
    EXPECT_EQ(call("plugin:event|listen", {{"event", max_name}, {"handler", 1}}), "ok 1");
    EXPECT_EQ(call("plugin:event|listen", {{"event", max_name + "e"}, {"handler", 1}}),
              bad_event + "listen: expected an event name of at most 1024 bytes");
    EXPECT_EQ(call("plugin:event|emit", {{"event", max_name + "e"}}),
              bad_event + "emit: expected an event name of at most 1024 bytes");
    EXPECT_EQ(call("plugin:app|register_listener", {{"event", max_name + "e"}, {"handler", 1}}),
              bad_event + "register_listener: expected an event name of at most 1024 bytes");

    // Listeners of a document: the first one above, then up to the most.
    for (std::size_t i = 2; i <= shell::MAX_LISTENERS_PER_DOCUMENT; ++i) {
      ASSERT_EQ(call("plugin:event|listen", {{"event", "e"}, {"handler", i}}), "ok " + std::to_string(i));
      ASSERT_EQ(call("plugin:app|register_listener", {{"event", "e"}, {"handler", i}}), "ok null");
    }
    const std::string full = "error this page has 1024 event listeners already, the most a page may have";
    EXPECT_EQ(call("plugin:event|listen", {{"event", "e"}, {"handler", 0}}), full);
    EXPECT_EQ(call("plugin:event|listen", {{"event", "e"}, {"handler", 0}}), full);
    EXPECT_EQ(call("plugin:event|unlisten", {{"event", "e"}, {"eventId", 2}}), "ok null");
    EXPECT_EQ(call("plugin:event|listen", {{"event", "e"}, {"handler", 0}}), "ok 1025");
    EXPECT_EQ(call("plugin:app|register_listener", {{"event", "f"}, {"handler", 1}}), "ok null");
    EXPECT_EQ(call("plugin:app|register_listener", {{"event", "f"}, {"handler", 2}}),
              "error this page has 1024 application listeners already, the most a page may have");
    EXPECT_EQ(call("plugin:app|remove_listener", {{"event", "f"}, {"handler", 2}}),
              "error no listener 2 for the event f");

    // An image: refused before its pixels are read.
    EXPECT_EQ(call("plugin:image|new", {{"width", 2048}, {"height", 2049}, {"rgba", Json::array()}}),
              "error an image may have at most 16777216 bytes of pixels");
    // Resources of a document, by count and by bytes.
    const Json dot = {{"width", 1}, {"height", 1}, {"rgba", {0, 0, 0, 0}}};
    for (std::size_t i = 1; i <= shell::builtin::MAX_RESOURCES_PER_DOCUMENT; ++i) {
      ASSERT_EQ(call("plugin:image|new", dot), "ok " + std::to_string(i));
    }
    EXPECT_EQ(call("plugin:image|new", dot), "error this page holds 1024 resources already, the most a page may hold");
    EXPECT_EQ(call("plugin:resources|close", {{"rid", 1024}}), "ok null");
    EXPECT_EQ(call("plugin:image|new", dot), "ok 1025");
  });
}

TEST_F(Documents, ResourcesOfADocumentHoldAtMost64MiB) {
  ASSERT_TRUE(channel.ok());
  namespace builtin = shell::builtin;
  channel.run([&] {
    const shell::InvokeRequest from_main{"new", nullptr, "main", "main", nullptr, channel.backend().document("main")};
    const auto one = std::make_shared<const int>(1);
    constexpr std::size_t quarter = builtin::MAX_RESOURCE_BYTES_PER_DOCUMENT / 4;
    for (builtin::ResourceId id = 1; id <= 4; ++id) {
      auto added = builtin::add_resource<int>(channel.app(), from_main, one, quarter);
      ASSERT_TRUE(added) << added.error().message;
      EXPECT_EQ(*added, id);
    }
    auto over = builtin::add_resource<int>(channel.app(), from_main, one, 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message,
              "this page's resources would hold more than 67108864 bytes, the most a page's may hold");
    ASSERT_TRUE(builtin::close_resource(channel.app(), from_main, 2));
    EXPECT_TRUE(builtin::add_resource<int>(channel.app(), from_main, one, quarter));
  });
}

}  // namespace
}  // namespace stashwell::testing
