// The GTK 3 + WebKitGTK backend: one GtkWindow with one WebKitWebView per window, one
// WebKitWebContext (the web view's own processes) for all of them.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/backend/backend.h"

typedef struct _WebKitWebView WebKitWebView;

namespace stashwell::shell::gtk {

struct GtkWin;

class GtkBackend final : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  // For measurements and tests only; the program itself never sets it. Called on the
  // main thread when a web view finishes loading a page and when a page's title
  // changes.
  struct PageEvent {
    enum Kind { LoadFinished, TitleChanged } kind;
    std::string label;
    std::string address;
    std::string title;
  };
  static void set_page_observer(std::function<void(const PageEvent&)> observer);
  // For measurements only: called on the main thread with each new web view, before its
  // first load.
  static void set_web_view_observer(std::function<void(WebKitWebView*)> observer);

 protected:
  Result<void> create_runtime_impl(RuntimeOptions options) override;
  int run_impl(std::function<void()> on_ready) override;
  void request_exit_impl(int status) override;
  bool post_impl(std::function<void()> task) override;
  bool on_main_thread_impl() const override;

  Result<void> create_window_impl(const WindowSpec& spec, WindowSink sink) override;
  void destroy_window_impl(std::string_view label) override;
  Result<PhysicalSize> inner_size_impl(std::string_view label) override;
  Result<PhysicalSize> outer_size_impl(std::string_view label) override;
  Result<PhysicalPosition> inner_position_impl(std::string_view label) override;
  Result<PhysicalPosition> outer_position_impl(std::string_view label) override;
  Result<bool> flag_impl(std::string_view label, WindowFlag flag) override;
  Result<std::string> title_impl(std::string_view label) override;
  Result<double> scale_factor_impl(std::string_view label) override;
  Result<Theme> theme_impl(std::string_view label) override;
  Result<PhysicalPosition> cursor_position_impl(std::string_view label) override;
  Result<std::vector<Monitor>> monitors_impl(std::string_view label) override;
  Result<std::optional<Monitor>> current_monitor_impl(std::string_view label) override;
  Result<std::optional<Monitor>> primary_monitor_impl(std::string_view label) override;

  Result<void> set_decorations_impl(std::string_view label, bool on) override;
  Result<void> set_position_impl(std::string_view label, PhysicalPosition p) override;
  Result<void> set_size_impl(std::string_view label, PhysicalSize s) override;
  Result<void> maximize_impl(std::string_view label) override;
  Result<void> unmaximize_impl(std::string_view label) override;
  Result<void> set_fullscreen_impl(std::string_view label, bool on) override;
  Result<void> show_impl(std::string_view label) override;
  Result<void> focus_impl(std::string_view label) override;
  Result<void> unminimize_impl(std::string_view label) override;

  Result<void> navigate_impl(std::string_view label, std::string_view address) override;
  Result<std::string> url_impl(std::string_view label) override;
  Result<void> deliver_event_impl(std::string_view label, const EventDelivery& delivery) override;

 public:
  // Reached from the C callbacks.
  struct Impl;

 private:
  Result<GtkWin*> find(std::string_view label);
  std::unique_ptr<Impl> impl_;
};

}  // namespace stashwell::shell::gtk
