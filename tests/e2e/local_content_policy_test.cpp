// The program's local front end in the real web view, with its own grants (the
// window-state commands), against a page of another origin and against a web process that
// keeps dying. The front end's content provider records every address it is asked for,
// so the test sees what the local scheme served and to whom.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "context/build_app_context.h"
#include "plugins/window_state/window_state_plugin.h"
#include "shell/app_spec.h"
#include "shell/backend/gtk/gtk_backend.h"
#include "shell/command_channel.h"
#include "loop_with_safety_net.h"

#include <webkit2/webkit2.h>

namespace stashwell::shell {
namespace {

using PageEvent = gtk::GtkBackend::PageEvent;

// Calls a command the local front end alone is granted and shows what it got in the title.
constexpr std::string_view kFrontEnd = R"HTML(<!doctype html><meta charset="utf-8"><script>
window.stashwellDesktop.invoke("plugin:window-state|filename").then(
  v => document.title = "front:ok:" + v, e => document.title = "front:refused:" + e);
</script>)HTML";

class FrontEnd : public context::AssetProvider {
 public:
  void prepare(ShellApp&) const override {}
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const override {
    {
      std::lock_guard lock(mutex_);
      asked_.emplace_back(key);
    }
    if (key != "/front.html") return std::nullopt;
    return std::vector<std::uint8_t>(kFrontEnd.begin(), kFrontEnd.end());
  }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate_assets() const override { return {}; }
  std::vector<context::CspHashEntry> page_csp_hashes(std::string_view) const override { return {}; }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> asked_;
};

const std::string kLocal = std::string(LOCAL_CONTENT_SCHEME) + "://" + std::string(LOCAL_CONTENT_HOST);

// The program's web processes: its children of that name.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && text.compare(open + 1, 15, "WebKitWebProces") == 0) found.push_back(std::stoi(name));
  }
  return found;
}

// Runs the program's shell with the front end in the window "main" and goes through
// `steps`: each waits for a page event it accepts, then acts. Gives true when all were
// taken before the safety net.
struct Step {
  std::function<bool(const PageEvent&)> until;
  std::function<void(WebKitWebView*)> then;
};

bool run(FrontEnd& pages, std::vector<Step> steps) {
  const auto home = std::filesystem::temp_directory_path() / ("stashwell-local-policy-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  auto context = std::make_shared<const context::ApplicationContext>(
      context::build_app_context(context::embedded_asset_table()));
  AppSpec spec = app_spec_from_context(context);
  spec.windows[0].url = kLocal + "/front.html";
  spec.assets = &pages;
  auto builder = new_app_builder();
  register_plugin(builder, plugins::window_state::build_window_state_plugin(
                               plugins::window_state::window_state_plugin_defaults()));
  WebKitWebView* view = nullptr;
  gtk::GtkBackend::set_web_view_observer([&](WebKitWebView* v) { view = v; });
  std::size_t at = 0;
  ShellHandle handle;
  gtk::GtkBackend::set_page_observer([&](const PageEvent& e) {
    if (at >= steps.size() || !steps[at].until(e)) return;
    auto then = steps[at++].then;
    then(view);
    if (at == steps.size()) handle.exit(0);
  });
  auto app = build_app_from_spec(std::move(builder), std::move(spec), std::make_unique<gtk::GtkBackend>());
  EXPECT_TRUE(app) << app.error().message;
  if (!app) return false;
  handle = *app;
  const int status = run_event_loop_with_safety_net(*app, std::chrono::milliseconds(60000));
  gtk::GtkBackend::set_page_observer({});
  gtk::GtkBackend::set_web_view_observer({});
  std::filesystem::remove_all(home);
  EXPECT_EQ(at, steps.size()) << "stopped before step " << at;
  return status == 0;
}

bool titled(const PageEvent& e, std::string_view prefix) {
  return e.kind == PageEvent::TitleChanged && e.title.rfind(prefix, 0) == 0;
}

// Runs `body` as an async function in the page's main world; it gives the title to show.
void show_in_title(WebKitWebView* view, const char* body) {
  const std::string script = std::string("document.title = await (async () => {") + body + "})();";
  webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
}

void kill_web_processes() {
  for (pid_t pid : web_processes()) ::kill(pid, SIGKILL);
}

TEST(LocalContentPolicy, APageOfAnotherOriginGetsNothingOfTheLocalContent) {
  FrontEnd pages;
  std::size_t asked_before = 0;
  // Everything a page of another origin can point at the local scheme without a server of
  // its own: an image, a fetch, a frame, then the window itself.
  static constexpr const char* kAttack = R"HTML(<!doctype html><meta charset="utf-8"><script>
(async () => {
  const L = "LOCAL";
  const img = new Image();
  img.src = L + "/pixel.png";
  const fetched = await fetch(L + "/data.json").then(() => "read", () => "refused");
  const f = document.createElement("iframe");
  f.src = L + "/framed.html";
  document.body.appendChild(f);
  await new Promise(r => setTimeout(r, 300));
  location.href = L + "/navigated.html";
  await new Promise(r => setTimeout(r, 400));
  document.title = "attack:" + fetched;
})();
</script>)HTML";
  std::string attack(kAttack);
  attack.replace(attack.find("LOCAL"), 5, kLocal);
  ASSERT_TRUE(run(pages, {
                             {[](const PageEvent& e) { return titled(e, "front:"); },
                              [&](WebKitWebView* view) {
                                asked_before = pages.asked().size();
                                webkit_web_view_load_html(view, attack.c_str(), "https://attacker.example/");
                              }},
                             // Still there after trying to leave: the window stayed.
                             {[](const PageEvent& e) { return titled(e, "attack:refused"); }, [](WebKitWebView*) {}},
                         }));
  const std::vector<std::string> asked = pages.asked();
  EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<std::ptrdiff_t>(asked_before), asked.end()),
            std::vector<std::string>{});
}

TEST(LocalContentPolicy, ADeadWebProcessComesBackThenGivesWayToAnErrorPageWithoutGrants) {
  FrontEnd pages;
  std::vector<std::string> titles;
  std::string error_page, retried;
  const auto front = [](const PageEvent& e) { return titled(e, "front:"); };
  std::vector<Step> steps;
  // Three deaths in a row: each time the front end comes back, with its grants.
  for (int i = 0; i < 4; ++i) {
    steps.push_back({front, [&](WebKitWebView* view) {
                       titles.push_back(webkit_web_view_get_title(view));
                       kill_web_processes();
                     }});
  }
  // The fourth: the program's error page, of no origin, where nothing is granted.
  steps.push_back({[](const PageEvent& e) { return e.kind == PageEvent::LoadFinished && e.address == "about:blank"; },
                   [&](WebKitWebView* view) {
                     show_in_title(view,
                                   "try { return 'api:ok:' + await window.stashwellDesktop.invoke("
                                   "'plugin:window-state|filename'); } catch (e) { return 'api:refused:' + e; }");
                   }});
  steps.push_back({[](const PageEvent& e) { return titled(e, "api:"); },
                   [&](WebKitWebView* view) {
                     error_page = webkit_web_view_get_title(view);
                     show_in_title(view, "document.querySelector('a').click(); return 'retrying';");
                   }});
  // Its link: the front end again, with its grants.
  steps.push_back({front, [&](WebKitWebView* view) { retried = webkit_web_view_get_title(view); }});
  ASSERT_TRUE(run(pages, std::move(steps)));
  EXPECT_EQ(titles, std::vector<std::string>(4, "front:ok:.window-state.json"));
  EXPECT_EQ(error_page, "api:refused:Command plugin:window-state|filename not allowed by ACL");
  EXPECT_EQ(retried, "front:ok:.window-state.json");
}

}  // namespace
}  // namespace stashwell::shell
