// The GTK backend under a real X session: local content from the asset provider, the
// command channel between page script and the shell, and what sub-frames get.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "assets/embedded_assets.h"
#include "shell/app_spec.h"
#include "shell/backend/gtk/gtk_backend.h"

namespace stashwell::shell {
namespace {

class Pages : public context::AssetProvider {
 public:
  void prepare(ShellApp&) const override {}
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const override {
    static const std::map<std::string, std::string, std::less<>> pages{
        {"/index.html", "<!doctype html><html><head><title>Stashwell</title></head><body></body></html>"},
        {"/channel.html",
         "<!doctype html><script>stashwellDesktop.invoke('hello',{a:1}).then("
         "v=>document.title='ok:'+JSON.stringify(v),e=>document.title='err:'+e)</script>"},
        {"/fetch.html",
         "<!doctype html><script>fetch('/missing.js').then(r=>r.text().then(t=>document.title='status:'+r.status+':'+t))"
         "</script>"},
        {"/frames.html",
         "<!doctype html><iframe srcdoc=\"<script>parent.document.title='sub:'+typeof window.stashwellDesktop+':'"
         "+typeof parent.stashwellDesktop</script>\"></iframe>"},
    };
    auto it = pages.find(key);
    if (it == pages.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate_assets() const override { return {}; }
  std::vector<context::CspHashEntry> page_csp_hashes(std::string_view) const override { return {}; }
};

// Opens `page` in a window "main" and gives the first page title that is not empty
// and not the one the page started with.
std::string title_of(const std::string& page, const std::string& initial = "") {
  Pages pages;
  AppSpec spec;
  WindowSpec w;
  w.label = "main";
  w.url = "stashwell-app://localhost" + page;
  w.title = "Stashwell";
  spec.windows.push_back(w);
  spec.assets = &pages;
  // The observer goes first: the page starts loading while the application is built.
  std::string title;
  ShellHandle handle;
  gtk::GtkBackend::set_page_observer([&](const gtk::GtkBackend::PageEvent& e) {
    if (e.title.empty() || e.title == initial || !title.empty()) return;
    title = e.title;
    handle.exit(0);
  });
  auto app = build_app_from_spec(new_app_builder(), std::move(spec), std::make_unique<gtk::GtkBackend>());
  EXPECT_TRUE(app) << app.error().message;
  if (!app) return {};
  handle = *app;
  // A safety net against a page that never answers, not a time limit of the test.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!finished) handle.exit(2);
  });
  int status = run_event_loop_returning(*app);
  finished = true;
  watchdog.join();
  gtk::GtkBackend::set_page_observer({});
  EXPECT_EQ(status, 0) << "no title from " << page;
  return title;
}

TEST(GtkBackend, ServesTheFrontEndFromTheProvider) { EXPECT_EQ(title_of("/index.html"), "Stashwell"); }

TEST(GtkBackend, RootMapsToIndex) { EXPECT_EQ(title_of("/"), "Stashwell"); }

TEST(GtkBackend, MissingAssetIs404) { EXPECT_EQ(title_of("/fetch.html"), "status:404:404"); }

TEST(GtkBackend, PageCommandsTravelBothWays) {
  // A local page's application command passes unchecked and no handler has it.
  EXPECT_EQ(title_of("/channel.html"), "err:Command hello not found");
}

TEST(GtkBackend, SubFramesGetNoApi) { EXPECT_EQ(title_of("/frames.html"), "sub:undefined:object"); }

}  // namespace
}  // namespace stashwell::shell
