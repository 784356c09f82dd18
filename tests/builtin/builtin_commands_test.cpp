// The built-in plug-ins' granted commands, called from the local front end in the window
// "main" through the shell's channel: what each answers, in order (some change state
// that later rows read), and what bad arguments get.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "headless_channel.h"

namespace stashwell::testing {
namespace {

using shell::Json;

// One step of a table-driven test: the command sent, its arguments, and the reply text it must
// produce, compared as whole strings.
struct Row {
  std::string command;
  // A nullptr here is sent as the JSON text null, and Json::object() as an empty object; the
  // maximize rows accept both as "no arguments".
  Json args;
  std::string expected;  // reply_text form: "ok <JSON>" or "error <text>"
};

// Sends each row from the local page in the window "main" with the process's own key, so each call
// waits for its reply before the next is sent. That keeps the order that stateful rows depend on.
// Must run inside channel.run(), which drives the event loop. EXPECT_EQ rather than ASSERT_EQ, so
// a mismatch logs the command and its dumped arguments and the remaining rows still run.
void run_rows(HeadlessChannel& channel, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    EXPECT_EQ(channel.call(r.command, r.args), r.expected) << r.command << " " << r.args.dump();
  }
}

// Builds the exact refusal text for a bad argument, e.g. bad_arg("y", "monitor_from_point", "a
// number") gives: error invalid argument "y" of command monitor_from_point: expected a number. The
// command is named without its "plugin:window|" prefix.
std::string bad_arg(const std::string& name, const std::string& command, const std::string& expected) {
  return "error invalid argument \"" + name + "\" of command " + command + ": expected " + expected;
}

TEST(BuiltinCommands, WindowAndWebview) {
  HeadlessChannel channel;
  // Stops here if the headless app failed to build, because backend() below dereferences the
  // backend pointer.
  ASSERT_TRUE(channel.ok());
  // The single headless monitor, spanning x 0 to 1920 and y 0 to 1080. The point (10, 1079.5) lies
  // inside it and matches; (-1, 0) is left of x 0 and gives null.
  const std::string monitor =
      R"({"name":"headless-0","position":{"x":0,"y":0},"scaleFactor":1.0,"size":{"height":1080,"width":1920}})";
  // Order matters: the two toggles return "main" to not maximized, and toggling "other" leaves
  // "main" false. A JSON array as arguments has no "x" key, so it is refused on "x" before "y" is
  // checked.
  const std::vector<Row> rows = {
      {"plugin:window|title", nullptr, "ok \"Stashwell\""},
      {"plugin:window|inner_size", nullptr, R"(ok {"height":840,"width":1280})"},
      {"plugin:window|outer_size", nullptr, R"(ok {"height":840,"width":1280})"},
      {"plugin:window|outer_position", nullptr, R"(ok {"x":320,"y":120})"},
      {"plugin:window|inner_position", nullptr, R"(ok {"x":320,"y":120})"},
      {"plugin:window|is_maximized", nullptr, "ok false"},
      {"plugin:window|internal_toggle_maximize", nullptr, "ok null"},
      {"plugin:window|is_maximized", nullptr, "ok true"},
      {"plugin:window|internal_toggle_maximize", Json::object(), "ok null"},
      {"plugin:window|is_maximized", nullptr, "ok false"},
      {"plugin:window|is_minimized", nullptr, "ok false"},
      {"plugin:window|is_visible", nullptr, "ok true"},
      {"plugin:window|is_decorated", nullptr, "ok true"},
      {"plugin:window|is_fullscreen", nullptr, "ok false"},
      {"plugin:window|is_resizable", nullptr, "ok true"},
      {"plugin:window|is_maximizable", nullptr, "ok true"},
      {"plugin:window|is_minimizable", nullptr, "ok true"},
      {"plugin:window|is_closable", nullptr, "ok true"},
      {"plugin:window|is_always_on_top", nullptr, "ok false"},
      {"plugin:window|is_enabled", nullptr, "ok true"},
      {"plugin:window|scale_factor", nullptr, "ok 1.0"},
      {"plugin:window|theme", nullptr, "ok \"light\""},
      {"plugin:window|cursor_position", nullptr, R"(ok {"x":40,"y":50})"},
      {"plugin:window|available_monitors", nullptr, "ok [" + monitor + "]"},
      {"plugin:window|primary_monitor", nullptr, "ok " + monitor},
      {"plugin:window|current_monitor", nullptr, "ok " + monitor},
      {"plugin:window|monitor_from_point", Json{{"x", 10}, {"y", 1079.5}}, "ok " + monitor},
      {"plugin:window|monitor_from_point", Json{{"x", -1}, {"y", 0}}, "ok null"},
      {"plugin:window|get_all_windows", nullptr, R"(ok ["main","other"])"},
      {"plugin:window|activity_name", nullptr, "ok null"},
      {"plugin:window|scene_identifier", nullptr, "ok null"},
      // Another window by label; the other window's state is its own.
      {"plugin:window|internal_toggle_maximize", Json{{"label", "other"}}, "ok null"},
      {"plugin:window|is_maximized", Json{{"label", "other"}}, "ok true"},
      {"plugin:window|is_maximized", nullptr, "ok false"},
      {"plugin:window|title", Json{{"label", "nowhere"}}, "error window not found: nowhere"},
      {"plugin:window|title", Json{{"label", 7}}, bad_arg("label", "title", "a string or null")},
      {"plugin:window|monitor_from_point", Json{{"x", 1}}, bad_arg("y", "monitor_from_point", "a number")},
      {"plugin:window|monitor_from_point", Json{{"x", "1"}, {"y", 1}},
       bad_arg("x", "monitor_from_point", "a number")},
      {"plugin:window|monitor_from_point", Json::array({1, 2}), bad_arg("x", "monitor_from_point", "a number")},
      {"plugin:webview|get_all_webviews", nullptr,
       R"(ok [{"label":"main","windowLabel":"main"},{"label":"other","windowLabel":"other"}])"},
      {"plugin:webview|webview_size", nullptr, R"(ok {"height":840,"width":1280})"},
      {"plugin:webview|webview_position", nullptr, R"(ok {"x":0,"y":0})"},
      {"plugin:webview|internal_toggle_devtools", nullptr, "ok null"},
      {"plugin:webview|webview_size", Json{{"label", "nowhere"}}, "error window not found: nowhere"},
  };
  // Set before the rows run so that cursor_position answers {40,50}.
  channel.backend().set_cursor_position({40, 50});
  channel.run([&] { run_rows(channel, rows); });
}

// The expected paths follow from the variables set below. appConfig lies under XDG_CONFIG_HOME
// (/cfg/<id>). appData, with XDG_DATA_HOME unset, lies under HOME/.local/share/<id>. runtime, with
// XDG_RUNTIME_DIR unset, is an error.
TEST(BuiltinCommands, AppPathEventAndResources) {
  // Fixed folders for "resolve_directory"; this test process alone sees them.
  ::setenv("HOME", "/home/tester", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_RUNTIME_DIR");
  // Built only after the environment is fixed, so nothing in it can see the test runner's own
  // folders.
  HeadlessChannel channel;
  ASSERT_TRUE(channel.ok());
  // The build-time identifier: both what plugin:app|identifier reports and the last folder name in
  // the app's config and data paths.
  const std::string id(APPLICATION_IDENTIFIER);
  // Eight bytes, exactly width 2 × height 1 × 4 for a 2×1 RGBA image. The same list is too short
  // for the 2×2 row, which needs 16 bytes.
  const Json pixels = Json::array({1, 2, 3, 4, 5, 6, 7, 8});
  // Ids count up per document: the two listen calls return 1 and 2, and the first image gets
  // resource 1. Once closed, that id is both invalid to close and not an image. A whole-valued
  // float rid such as 2.0 passes the integer check and reaches the lookup, while 2.5, -1 and
  // 4294967296.0 (one past the largest 32-bit value) are refused as arguments.
  const std::vector<Row> rows = {
      {"plugin:app|name", nullptr, "ok \"Stashwell\""},
      {"plugin:app|version", nullptr, "ok \"0.1.9\""},
      {"plugin:app|identifier", nullptr, "ok \"" + id + "\""},
      {"plugin:app|orlam_version", nullptr, "ok \"0.1.9\""},
      {"plugin:app|bundle_type", nullptr, "ok null"},
      {"plugin:app|supports_multiple_windows", nullptr, "ok true"},
      {"plugin:app|register_listener", Json{{"event", "onResume"}, {"handler", 3}}, "ok null"},
      {"plugin:app|remove_listener", Json{{"event", "onResume"}, {"handler", 3}}, "ok null"},
      {"plugin:app|remove_listener", Json{{"event", "onResume"}, {"handler", 3}},
       "error no listener 3 for the event onResume"},
      {"plugin:app|register_listener", Json{{"event", "onResume"}}, bad_arg("handler", "register_listener",
                                                                             "an integer from 0 to 4294967295")},

      {"plugin:path|basename", Json{{"path", "/a/b.txt"}}, "ok \"b.txt\""},
      {"plugin:path|basename", Json{{"path", "/a/b.txt"}, {"ext", ".txt"}}, "ok \"b\""},
      {"plugin:path|dirname", Json{{"path", "/a/b.txt"}}, "ok \"/a\""},
      {"plugin:path|extname", Json{{"path", "/a/b.txt"}}, "ok \".txt\""},
      {"plugin:path|is_absolute", Json{{"path", "/a"}}, "ok true"},
      {"plugin:path|is_absolute", Json{{"path", "a"}}, "ok false"},
      {"plugin:path|join", Json{{"paths", {"a", "b/../c", "", "d"}}}, "ok \"a/c/d\""},
      {"plugin:path|normalize", Json{{"path", "/a/./b/../../../c/"}}, "ok \"/c\""},
      {"plugin:path|resolve", Json{{"paths", {"x", "/base", "y/../z"}}}, "ok \"/base/z\""},
      {"plugin:path|resolve_directory", Json{{"directory", "home"}}, "ok \"/home/tester\""},
      {"plugin:path|resolve_directory", Json{{"directory", "appConfig"}}, "ok \"/cfg/" + id + "\""},
      {"plugin:path|resolve_directory", Json{{"directory", "appData"}, {"path", "db/x.json"}},
       "ok \"/home/tester/.local/share/" + id + "/db/x.json\""},
      {"plugin:path|resolve_directory", Json{{"directory", "runtime"}}, "error the runtime folder is not set"},
      {"plugin:path|resolve_directory", Json{{"directory", "attic"}},
       bad_arg("directory", "resolve_directory", "the name of a known folder")},
      {"plugin:path|basename", nullptr, bad_arg("path", "basename", "a string")},
      {"plugin:path|join", Json{{"paths", "a"}}, bad_arg("paths", "join", "a list of strings")},
      {"plugin:path|join", Json{{"paths", {"a", 1}}}, bad_arg("paths", "join", "a list of strings")},

      {"plugin:event|listen", Json{{"event", "sync:done"}, {"handler", 9}}, "ok 1"},
      // A listener of this page that hears only what is sent to the window "other".
      {"plugin:event|listen", Json{{"event", "sync:done"}, {"target", "other"}, {"handler", 10}}, "ok 2"},
      {"plugin:event|emit", Json{{"event", "sync:done"}, {"payload", {{"n", 1}}}}, "ok null"},
      {"plugin:event|emit_to", Json{{"target", "other"}, {"event", "sync:done"}, {"payload", 2}}, "ok null"},
      {"plugin:event|emit_to", Json{{"target", "main"}, {"event", "sync:done"}, {"payload", 3}}, "ok null"},
      {"plugin:event|unlisten", Json{{"event", "sync:done"}, {"eventId", 1}}, "ok null"},
      {"plugin:event|emit", Json{{"event", "sync:done"}, {"payload", 4}}, "ok null"},
      {"plugin:event|emit", Json{{"event", "sync:other"}, {"payload", 5}}, "ok null"},
      {"plugin:event|listen", Json{{"event", "no spaces"}, {"handler", 1}},
       bad_arg("event", "listen", "an event name of letters, digits, \"-\", \"/\", \":\" and \"_\"")},
      {"plugin:event|emit", Json::object(), bad_arg("event", "emit", "a string")},
      {"plugin:event|emit_to", Json{{"target", "nowhere"}, {"event", "x"}}, "error no window labelled nowhere"},

      {"plugin:image|new", Json{{"width", 2}, {"height", 1}, {"rgba", pixels}}, "ok 1"},
      {"plugin:image|size", Json{{"rid", 1}}, R"(ok {"height":1,"width":2})"},
      {"plugin:image|rgba", Json{{"rid", 1}}, "ok [1,2,3,4,5,6,7,8]"},
      {"plugin:resources|close", Json{{"rid", 1}}, "ok null"},
      {"plugin:resources|close", Json{{"rid", 1}}, "error resource id 1 is invalid"},
      {"plugin:image|size", Json{{"rid", 1}}, "error resource id 1 is not an image"},
      {"plugin:image|new", Json{{"width", 2}, {"height", 2}, {"rgba", pixels}},
       bad_arg("rgba", "new", "a list of width * height * 4 bytes")},
      {"plugin:image|new", Json{{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 256}}},
       bad_arg("rgba", "new", "a list of bytes")},
      {"plugin:resources|close", Json{{"rid", -1}}, bad_arg("rid", "close", "an integer from 0 to 4294967295")},
      {"plugin:resources|close", Json{{"rid", 2.5}}, bad_arg("rid", "close", "an integer from 0 to 4294967295")},
      {"plugin:resources|close", Json{{"rid", 4294967296.0}},
       bad_arg("rid", "close", "an integer from 0 to 4294967295")},
      {"plugin:resources|close", Json{{"rid", 2.0}}, "error resource id 2 is invalid"},
  };
  // The rows run inside the loop because each call pumps the backend until its reply arrives.
  channel.run([&] { run_rows(channel, rows); });

  // Events went to the listening page's document only, naming its listeners: "emit" to
  // every listener of the event, "emit_to" to those of the target's page and those that
  // asked for the target. The window "other" listens to nothing and got nothing.
  std::vector<std::string> delivered;
  // Flattens each delivery into "label document event payload handler…" so the whole sequence can
  // be compared as one vector.
  for (const auto& e : channel.backend().delivered_events()) {
    std::string handlers;
    for (auto h : e.handlers) handlers += " " + std::to_string(h);
    delivered.push_back(e.label + " " + std::to_string(e.document) + " " + e.event + " " + e.payload.dump() +
                        handlers);
  }
  // The document id of "main" is read from the backend, which all expected deliveries carry.
  const std::string main = "main " + std::to_string(channel.backend().document("main"));
  // Trace: emit {"n":1} reaches handlers 9 and 10. emit_to "other" with 2 reaches only 10, which
  // asked for that target. emit_to "main" with 3 reaches both, as both belong to main's page.
  // After eventId 1 (handler 9) is unlistened, payload 4 reaches only 10. The emit of sync:other
  // with 5 had no listeners, so it adds nothing.
  EXPECT_EQ(delivered, (std::vector<std::string>{main + " sync:done {\"n\":1} 9 10", main + " sync:done 2 10",
                                                 main + " sync:done 3 9 10", main + " sync:done 4 10"}));
}

}  // namespace
}  // namespace stashwell::testing
