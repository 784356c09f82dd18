// The page-to-result round trip of "plugin:app|version" in the real web view, against
// the floor: the bare message round trip, a page posting a message to a script message
// handler of the same web view that the program answers at once on the main thread. The
// floor skips the shell (the page API's native code, admission, the worker thread, the
// plug-in and the answer's way back to the main thread). The page alternates batches of
// each kind and reports the median time per round trip of each.
//
//   channel_round_trip [ROUND_TRIPS_PER_KIND]   (under scripts/xsession.sh)
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "context/build_app_context.h"
#include "shell/app_spec.h"
#include "shell/backend/gtk/gtk_backend.h"
#include "shell/command_channel.h"

namespace stashwell::shell {
namespace {

gboolean answer_floor(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* v = jsc_value_new_string(jsc_value_get_context(message), R"({"ok":true})");
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  return TRUE;
}

// The floor's handler, on every web view the backend makes.
void add_floor(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(answer_floor), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
}

std::string page(int round_trips) {
  return R"HTML(<!doctype html><meta charset="utf-8"><script>
(async function () {
  const N = )HTML" + std::to_string(round_trips) + R"HTML(, BATCH = 200;
  const h = window.webkit.messageHandlers.floor;
  const floorMessage = JSON.stringify({command: "plugin:app|version", args: null});
  async function floor() { return JSON.parse(await h.postMessage(floorMessage)).ok; }
  async function full() { return await window.stashwellDesktop.invoke("plugin:app|version"); }
  async function batch(f) {
    const t0 = performance.now();
    for (let i = 0; i < BATCH; i++) await f();
    return (performance.now() - t0) / BATCH;
  }
  for (let i = 0; i < 200; i++) { await floor(); await full(); }  // warm up
  const a = [], b = [];
  for (let i = 0; i < N / BATCH; i++) { a.push(await batch(floor)); b.push(await batch(full)); }
  const median = v => { v.sort((x, y) => x - y); return v[v.length >> 1]; };
  const check = await full();
  document.title = "result:" + JSON.stringify({floor_us: median(a) * 1000, full_us: median(b) * 1000, check});
})();
</script>)HTML";
}

class BenchPage : public context::AssetProvider {
 public:
  explicit BenchPage(std::string text) : text_(std::move(text)) {}
  void prepare(ShellApp&) const override {}
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const override {
    if (key != "/bench.html") return std::nullopt;
    return std::vector<std::uint8_t>(text_.begin(), text_.end());
  }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate_assets() const override { return {}; }
  std::vector<context::CspHashEntry> page_csp_hashes(std::string_view) const override { return {}; }

 private:
  std::string text_;
};

int run(int round_trips) {
  BenchPage pages(page(round_trips));
  auto context = std::make_shared<const context::ApplicationContext>(
      context::build_app_context(context::embedded_asset_table()));
  AppSpec spec = app_spec_from_context(context);
  spec.windows.at(0).url = std::string(LOCAL_CONTENT_SCHEME) + "://" + std::string(LOCAL_CONTENT_HOST) + "/bench.html";
  spec.assets = &pages;

  std::string result;
  ShellHandle handle;
  gtk::GtkBackend::set_page_observer([&](const gtk::GtkBackend::PageEvent& e) {
    if (!result.empty() || e.title.rfind("result:", 0) != 0) return;
    result = e.title.substr(7);
    handle.exit(0);
  });
  gtk::GtkBackend::set_web_view_observer(add_floor);
  auto app = build_app_from_spec(new_app_builder(), std::move(spec), std::make_unique<gtk::GtkBackend>());
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().message.c_str());
    return 1;
  }
  handle = *app;
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 6000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!finished) handle.exit(2);
  });
  const int status = run_event_loop_returning(*app);
  finished = true;
  watchdog.join();
  gtk::GtkBackend::set_page_observer({});
  gtk::GtkBackend::set_web_view_observer({});
  if (status != 0) {
    std::fprintf(stderr, "the page did not finish\n");
    return 1;
  }
  const Json r = Json::parse(result);
  const double floor_us = r["floor_us"], full_us = r["full_us"];
  std::printf("round trips per kind: %d (median of batches of 200, alternating)\n", round_trips);
  std::printf("bare message round trip:            %8.1f us\n", floor_us);
  std::printf("plugin:app|version round trip:      %8.1f us  (%s)\n", full_us, r["check"].dump().c_str());
  std::printf("ratio:                              %8.2fx  (goal: at most 1.20x)\n", full_us / floor_us);
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace stashwell::shell

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  return stashwell::shell::run(n < 400 ? 400 : n);
}
