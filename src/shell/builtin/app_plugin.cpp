// "app": the application's identity from the context, the shell's version, and the
// page listeners for application events.
#include <map>
#include <mutex>

#include "context/application_context.h"
#include "shell/app_core.h"
#include "shell/builtin/builtin_plugins.h"
#include "shell/builtin/command_args.h"
#include "shell/builtin/plugin_base.h"

namespace stashwell::shell::builtin {

namespace {

// Page callbacks registered for an application event, by event name; the shell raises
// none of the mobile events they wait for, so they are only kept and removed.
class AppListeners {
 public:
  void add(const std::string& event, std::uint64_t handler) {
    std::lock_guard lock(mutex_);
    handlers_[event].push_back(handler);
  }
  bool remove(const std::string& event, std::uint64_t handler) {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(event);
    if (it == handlers_.end()) return false;
    auto& list = it->second;
    for (auto h = list.begin(); h != list.end(); ++h) {
      if (*h == handler) {
        list.erase(h);
        if (list.empty()) handlers_.erase(it);
        return true;
      }
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<std::uint64_t>> handlers_;
};

Json optional_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// The configuration's identity; a shell run without a context (tests) has none.
template <class F>
CommandHandler from_config(F read) {
  return [read](ShellApp& app, const InvokeRequest&) -> CommandResult {
    const auto& context = core_of(app).spec.context;
    if (!context) return Error{"the application has no configuration"};
    return read(context->config);
  };
}

}  // namespace

std::unique_ptr<ShellPlugin> make_app_plugin() {
  auto listeners = std::make_shared<AppListeners>();
  auto listener_args = [](const InvokeRequest& r, std::string_view id_name)
      -> Result<std::pair<std::string, std::uint64_t>> {
    auto event = string_arg(r, "event");
    if (!event.ok()) return std::move(event).error();
    auto handler = uint_arg(r, id_name, UINT32_MAX);
    if (!handler.ok()) return std::move(handler).error();
    return std::pair{std::move(*event), *handler};
  };
  return std::make_unique<TablePlugin>(
      "app",
      std::vector<NamedCommand>{
          // The program runs unpackaged: no bundle type.
          {"bundle_type", [](ShellApp&, const InvokeRequest&) -> CommandResult { return Json(nullptr); }},
          {"identifier", from_config([](const auto& config) { return Json(config.identifier); })},
          {"name", from_config([](const auto& config) { return optional_text(config.product_name); })},
          {"orlam_version",
           [](ShellApp&, const InvokeRequest&) -> CommandResult { return Json(std::string(SHELL_VERSION)); }},
          {"register_listener",
           [listeners, listener_args](ShellApp&, const InvokeRequest& r) -> CommandResult {
             auto a = listener_args(r, "handler");
             if (!a.ok()) return std::move(a).error();
             listeners->add(a->first, a->second);
             return Json(nullptr);
           }},
          {"remove_listener",
           [listeners, listener_args](ShellApp&, const InvokeRequest& r) -> CommandResult {
             auto a = listener_args(r, "handler");
             if (!a.ok()) return std::move(a).error();
             if (!listeners->remove(a->first, a->second)) {
               return Error{"no listener " + std::to_string(a->second) + " for the event " + a->first};
             }
             return Json(nullptr);
           }},
          {"supports_multiple_windows",
           [](ShellApp&, const InvokeRequest&) -> CommandResult { return Json(true); }},
          {"version", from_config([](const auto& config) { return optional_text(config.version_text); })},
      });
}

}  // namespace stashwell::shell::builtin
