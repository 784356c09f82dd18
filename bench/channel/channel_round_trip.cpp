// The page-to-result round trip of "plugin:app|version" in the real web view, against
// the floor: the bare message round trip, a page posting a message that the program
// answers at once on the main thread. Both go through the same web view and the same
// message handler; the floor skips only the shell (admission, worker thread, plug-in,
// and the answer's way back to the main thread). The page alternates batches of each
// kind and reports the median time per round trip of each.
//
//   channel_round_trip [ROUND_TRIPS_PER_KIND]   (under scripts/xsession.sh)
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

constexpr std::string_view kFloorCommand = "__floor__";

// The GTK backend as it is, except that messages of the floor command are answered at
// once instead of being handed to the shell.
class FloorBackend final : public Backend {
 public:
  FloorBackend() : inner_(std::make_unique<gtk::GtkBackend>()) {}

 protected:
  Result<void> create_runtime_impl(RuntimeOptions options) override { return inner_->create_runtime(std::move(options)); }
  int run_impl(std::function<void()> on_ready) override { return inner_->run(std::move(on_ready)); }
  bool post_impl(std::function<void()> task) override { return inner_->post(std::move(task)); }
  Result<void> create_window_impl(const WindowSpec& spec, WindowSink sink) override {
    auto shell_sink = std::move(sink.on_page_message);
    sink.on_page_message = [shell_sink](PageMessage m, std::function<void(CommandResult)> reply) {
      if (m.command == kFloorCommand) {
        reply(Json(true));
        return;
      }
      shell_sink(std::move(m), std::move(reply));
    };
    return inner_->create_window(spec, std::move(sink));
  }
  void request_exit_impl(int status) override { return inner_->request_exit(status); }
  bool on_main_thread_impl() const override { return inner_->on_main_thread(); }
  void destroy_window_impl(std::string_view label) override { return inner_->destroy_window(label); }
  Result<PhysicalSize> inner_size_impl(std::string_view label) override { return inner_->inner_size(label); }
  Result<PhysicalSize> outer_size_impl(std::string_view label) override { return inner_->outer_size(label); }
  Result<PhysicalPosition> inner_position_impl(std::string_view label) override { return inner_->inner_position(label); }
  Result<PhysicalPosition> outer_position_impl(std::string_view label) override { return inner_->outer_position(label); }
  Result<bool> flag_impl(std::string_view label, WindowFlag flag) override { return inner_->flag(label, flag); }
  Result<std::string> title_impl(std::string_view label) override { return inner_->title(label); }
  Result<double> scale_factor_impl(std::string_view label) override { return inner_->scale_factor(label); }
  Result<Theme> theme_impl(std::string_view label) override { return inner_->theme(label); }
  Result<PhysicalPosition> cursor_position_impl(std::string_view label) override { return inner_->cursor_position(label); }
  Result<std::vector<Monitor>> monitors_impl(std::string_view label) override { return inner_->monitors(label); }
  Result<std::optional<Monitor>> current_monitor_impl(std::string_view label) override { return inner_->current_monitor(label); }
  Result<std::optional<Monitor>> primary_monitor_impl(std::string_view label) override { return inner_->primary_monitor(label); }
  Result<void> set_decorations_impl(std::string_view label, bool on) override { return inner_->set_decorations(label, on); }
  Result<void> set_position_impl(std::string_view label, PhysicalPosition p) override { return inner_->set_position(label, p); }
  Result<void> set_size_impl(std::string_view label, PhysicalSize s) override { return inner_->set_size(label, s); }
  Result<void> maximize_impl(std::string_view label) override { return inner_->maximize(label); }
  Result<void> unmaximize_impl(std::string_view label) override { return inner_->unmaximize(label); }
  Result<void> set_fullscreen_impl(std::string_view label, bool on) override { return inner_->set_fullscreen(label, on); }
  Result<void> show_impl(std::string_view label) override { return inner_->show(label); }
  Result<void> focus_impl(std::string_view label) override { return inner_->focus(label); }
  Result<void> unminimize_impl(std::string_view label) override { return inner_->unminimize(label); }
  Result<void> navigate_impl(std::string_view label, std::string_view address) override { return inner_->navigate(label, address); }
  Result<std::string> url_impl(std::string_view label) override { return inner_->url(label); }
  Result<void> deliver_event_impl(std::string_view label, std::string_view event, const Json& payload) override { return inner_->deliver_event(label, event, payload); }

 private:
  std::unique_ptr<gtk::GtkBackend> inner_;
};

std::string page(int round_trips) {
  return R"HTML(<!doctype html><meta charset="utf-8"><script>
(async function () {
  const N = )HTML" + std::to_string(round_trips) + R"HTML(, BATCH = 200;
  const h = window.webkit.messageHandlers.stashwell;
  const floorMessage = JSON.stringify({command: "__floor__", args: null, key: ""});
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
  auto app = build_app_from_spec(new_app_builder(), std::move(spec), std::make_unique<FloorBackend>());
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
