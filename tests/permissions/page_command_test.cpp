// Requests from page script through the shell's handling, with the real authority: the
// answer page script gets for a page address, a window and a command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "headless_channel.h"

namespace stashwell::testing {
namespace {

// Stands in for the program's two plug-ins: answers every command with its own name,
// the command and how many grants came with it.
class EchoPlugin : public shell::ShellPlugin {
 public:
  explicit EchoPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  std::optional<shell::CommandResult> handle_command(shell::ShellApp&, const shell::InvokeRequest& r) override {
    return shell::Json(name_ + "|" + r.command + " grants=" + std::to_string(r.grants ? r.grants->size() : 0));
  }

 private:
  std::string name_;
};

TEST(PageCommand, AnswersByPageWindowAndCommand) {
  HeadlessChannel channel([](shell::ShellBuilder& b) {
    shell::register_plugin(b, std::make_unique<EchoPlugin>("window-state"));
    shell::register_plugin(b, std::make_unique<EchoPlugin>("deep-link"));
  });
  ASSERT_TRUE(channel.ok());
  const std::string local = kLocalPage, service = kServicePage;
  const std::string domain = "https://" + std::string(SERVICE_DOMAIN) + "/settings";
  const std::string http_domain = "http://" + std::string(SERVICE_DOMAIN) + "/";
  const std::string supabase = "https://" + std::string(SUPABASE_DOMAIN) + "/";
  const std::string supabase_sub = "https://project." + std::string(SUPABASE_DOMAIN) + "/";
  const std::string polar = "https://" + std::string(POLAR_DOMAIN) + "/checkout";
  const std::string elsewhere = "https://nowhere.example/";
  const std::string save = "plugin:window-state|save_window_state";
  auto acl = [](const std::string& c) { return "error Command " + c + " not allowed by ACL"; };
  struct Case {
    std::string page, window, command, expected;
    std::string key = "";  // empty: the process's key
  };
  const Case cases[] = {
      {service, "main", "plugin:window|title", "ok \"Stashwell\""},
      {domain, "main", "plugin:window|title", "ok \"Stashwell\""},
      {supabase_sub, "main", "plugin:window|title", "ok \"Stashwell\""},
      {polar, "main", "plugin:app|identifier", "ok \"" + std::string(APPLICATION_IDENTIFIER) + "\""},
      {local, "main", "plugin:window|title", "ok \"Stashwell\""},
      {local, "main", save, "ok \"window-state|save_window_state grants=1\""},
      {service, "main", save, acl(save)},
      {service, "main", "plugin:deep-link|get_current", "ok \"deep-link|get_current grants=1\""},
      {local, "main", "plugin:deep-link|register", acl("plugin:deep-link|register")},
      {service, "main", "plugin:window|set_title", acl("plugin:window|set_title")},
      {local, "main", "plugin:window|set_title", acl("plugin:window|set_title")},
      {local, "main", "plugin:log|log", acl("plugin:log|log")},
      {service, "main", "plugin:nothing|here", acl("plugin:nothing|here")},
      {http_domain, "main", "plugin:window|title", acl("plugin:window|title")},
      {supabase, "main", "plugin:window|title", acl("plugin:window|title")},
      {elsewhere, "main", "plugin:app|version", acl("plugin:app|version")},
      {service, "other", "plugin:window|title", acl("plugin:window|title")},
      {local, "other", "plugin:window|title", acl("plugin:window|title")},
      {service, "main", "plugin:window|title|x", acl("plugin:window|title|x")},
      {service, "main", "plugin:window", acl("plugin:window")},
      {service, "main", "plugin:tray|new", "error plugin tray not found"},
      {local, "main", "plugin:tray|set_tooltip", "error plugin tray not found"},
      {service, "main", "plugin:menu|new", "error Command new not found"},
      {service, "main", "plugin:image|from_bytes", "error Command from_bytes not found"},
      {local, "main", "greet", "error Command greet not found"},
      {local, "other", "", "error Command  not found"},
      {service, "main", "greet", acl("greet")},
      // The channel's data fetch needs no grant; the plug-in itself answers.
      {elsewhere, "other", "plugin:__channel__|fetch", "error channel 0 has no data"},
      {service, "main", "plugin:window|title", "none", "not the key"},
      {local, "main", save, "none", " "},
      // The command text is judged whole: a NUL or a lone surrogate (the three bytes a
      // page's string gives for it) is part of it, and the refusal shows it.
      {service, "main", std::string("plugin:app|version\0x", 20), acl("plugin:app|version\\u0000x")},
      {service, "main", "plugin:app|version\xED\xA0\x80", acl("plugin:app|version\\ud800")},
      {local, "main", "plugin:app|version\xED\xBF\xBF", acl("plugin:app|version\\udfff")},
      {local, "main", std::string("greet\0", 6), "error Command greet\\u0000 not found"},
      {service, "main", "plugin:app|\xFFversion", acl("plugin:app|\\xffversion")},
      // A page address past 2 MiB is refused unread; one of 2 MiB is an address like any.
      {service + std::string(2 * 1024 * 1024 - service.size() + 1, 'a'), "main", "plugin:app|version",
       "error Command plugin:app|version refused: its page's address is longer than 2097152 bytes"},
      {service + std::string(2 * 1024 * 1024 - service.size(), 'a'), "main", "plugin:app|version", "ok \"0.1.9\""},
      // A refusal leaves nothing behind.
      {service, "main", "plugin:window|title", "ok \"Stashwell\""},
  };
  channel.run([&] {
    for (const Case& c : cases) {
      const shell::Json args = c.command == "plugin:__channel__|fetch" ? shell::Json{{"id", 0}} : shell::Json();
      const auto key = c.key.empty() ? std::nullopt : std::optional<std::string>(c.key);
      EXPECT_EQ(channel.call(c.command, args, c.page, c.window, key), c.expected)
          << c.page.substr(0, 80) << " " << c.window << " " << c.command;
    }
    // Without any key at all the request is dropped too.
    EXPECT_EQ(channel.call("plugin:window|title", nullptr, service, "main", ""), "none");
  });
}

std::string nested(std::size_t depth, const std::string& inner = "0") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(PageCommand, ArgumentsAreReadOnlyOnceAdmittedAndNeverTooDeep) {
  HeadlessChannel channel;
  ASSERT_TRUE(channel.ok());
  const std::string emit = "plugin:event|emit", service = kServicePage;
  const std::string refused = "error Command " + emit + " refused: ";
  auto emit_with = [&](const std::string& payload) { return R"({"event":"e2e","payload":)" + payload + "}"; };
  struct Case {
    std::string command, args, page, expected;
    bool navigating = false;
  };
  const Case cases[] = {
      // The argument object is one level: 1 + 255 is the most there may be.
      {emit, emit_with(nested(255)), service, "ok null"},
      {emit, emit_with(nested(256)), service, refused + "its arguments are nested deeper than 256 levels"},
      {emit, emit_with(nested(100000)), service, refused + "its arguments are nested deeper than 256 levels"},
      // Brackets inside texts are text.
      {emit, emit_with("\"" + std::string(300, '[') + "\\\"" + std::string(300, '{') + "\""), service, "ok null"},
      {emit, emit_with("\"\\ud800\""), service,
       refused + "its arguments are not valid JSON: parse error at line 1, column 33: syntax error while parsing value "
                 "- invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: "
                 "'\"\\ud800\"'"},
      {emit, emit_with("1e309"), service, refused + "its arguments are not valid JSON: number overflow parsing '1e309'"},
      {emit, "", service, refused + "its arguments are not valid JSON: parse error at line 1, column 1: syntax error "
                                    "while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      // A refused command's arguments are never read.
      {"plugin:window|set_title", "[", service, "error Command plugin:window|set_title not allowed by ACL"},
      // A page that is being replaced gets nothing run.
      {emit, emit_with("1"), service, refused + "its page is navigating away", true},
      {"plugin:window|set_title", "null", service, "error Command plugin:window|set_title not allowed by ACL", true},
  };
  channel.run([&] {
    for (const Case& c : cases) {
      EXPECT_EQ(channel.send({c.command, c.args, channel.key(), c.page, c.navigating}), c.expected) << c.args.substr(0, 80);
    }
    // Without the key, a navigating page is not answered either.
    EXPECT_EQ(channel.send({emit, "{}", "not the key", service, true}), "none");
  });
}

TEST(PageCommand, ReadingArgumentsStopsWhenTheProgramEnds) {
  std::atomic<bool> stop{false};
  ASSERT_TRUE(shell::read_command_arguments("[1,{\"a\":2}]", &stop));
  stop = true;
  auto stopped = shell::read_command_arguments("[1,{\"a\":2}]", &stop);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "the program is ending");
}

TEST(PageCommand, AWindowHasAtMost1024CommandsInFlight) {
  HeadlessChannel channel;
  ASSERT_TRUE(channel.ok());
  auto& backend = channel.backend();
  channel.run([&] {
    // The requests are admitted off the main thread and the window's title is read on the
    // main thread, which runs nothing else until one of them is answered: each admitted
    // one stays in flight till then, so exactly one is refused.
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i <= shell::MAX_COMMANDS_IN_FLIGHT; ++i) {
      ids.push_back(backend.send_page_message("main", {"plugin:window|title", "null", channel.key(), kServicePage}));
    }
    backend.run_pending();
    auto answered = [&] {
      std::vector<std::uint64_t> out;
      for (auto id : ids) {
        if (backend.reply(id)) out.push_back(id);
      }
      return out;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answered().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto refused = answered();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(reply_text(backend.reply(refused[0])),
              "error Command plugin:window|title refused: 1024 commands of this window are waiting for their answers");
    // The other window has its own count.
    EXPECT_EQ(channel.call("plugin:window|title", nullptr, kLocalPage, "other"),
              "error Command plugin:window|title not allowed by ACL");
    ASSERT_TRUE(backend.pump_until([&] { return answered().size() == ids.size(); }, std::chrono::seconds(30)));
    for (auto id : ids) {
      if (id != refused[0]) {
        EXPECT_EQ(reply_text(backend.reply(id)), "ok \"Stashwell\"");
      }
    }
    // Once answered, they are no longer counted.
    EXPECT_EQ(channel.call("plugin:window|title", nullptr, kServicePage), "ok \"Stashwell\"");
  });
}

}  // namespace
}  // namespace stashwell::testing
