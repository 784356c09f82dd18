// "app": the application's identity from the context, the shell's version, and the
// page listeners for application events, each the calling document's own.
#include <map>

#include "context/application_context.h"
#include "shell/app_core.h"
#include "shell/builtin/builtin_plugins.h"
#include "shell/builtin/command_args.h"
#include "shell/builtin/plugin_base.h"
#include "shell/page_documents.h"
#include "shell/page_events.h"

namespace stashwell::shell::builtin {

namespace {

// Page callbacks registered for an application event, by event name, for one document;
// the shell raises none of the mobile events they wait for, so they are only kept and
// removed, and go with their document.
struct AppListeners {
  // The comparator lets lookups take any string-like key. count totals the handlers across all
  // events and is kept in step with the vectors, so the limit applies per document, not per event.
  std::map<std::string, std::vector<std::uint64_t>, std::less<>> handlers;
  std::size_t count = 0;
};

// Works inside the calling document's own AppListeners through page_documents; an empty result
// means that document is gone. The same handler id may be added twice for one event, and each
// entry counts toward the limit.
Result<void> add_app_listener(ShellApp& app, const InvokeRequest& r, std::string event, std::uint64_t handler) {
  auto added = page_documents(app).with<AppListeners>(document_of(r), [&](AppListeners& mine) -> Result<void> {
    if (mine.count >= MAX_LISTENERS_PER_DOCUMENT) {
      return Error{"this page has " + std::to_string(MAX_LISTENERS_PER_DOCUMENT) +
                   " application listeners already, the most a page may have"};
    }
    // For a new event name, operator[] first makes an empty list under the moved-in key.
    mine.handlers[std::move(event)].push_back(handler);
    ++mine.count;
    return ok();
  });
  if (!added) return Error{"its page is gone"};
  return std::move(*added);
}

// Removes only the first matching entry, so a handler added twice needs two removals. An event
// whose list empties is dropped from the map. A vanished document gives false, like a handler that
// is not found.
bool remove_app_listener(ShellApp& app, const InvokeRequest& r, const std::string& event, std::uint64_t handler) {
  auto removed = page_documents(app).with<AppListeners>(document_of(r), [&](AppListeners& mine) {
    auto it = mine.handlers.find(event);
    if (it == mine.handlers.end()) return false;
    auto& list = it->second;
    for (auto h = list.begin(); h != list.end(); ++h) {
      if (*h != handler) continue;
      list.erase(h);
      if (list.empty()) mine.handlers.erase(it);
      --mine.count;
      return true;
    }
    return false;
  });
  return removed.value_or(false);
}

// An absent value becomes JSON null, not an empty string.
Json optional_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// The configuration's identity; a shell run without a context (tests) has none.
template <class F>
CommandHandler from_config(F read) {
  // The context is read when the command runs, and a shell without one answers with an error
  // rather than null.
  return [read](ShellApp& app, const InvokeRequest&) -> CommandResult {
    const auto& context = core_of(app).spec.context;
    if (!context) return Error{"the application has no configuration"};
    return read(context->config);
  };
}

}  // namespace

std::unique_ptr<ShellPlugin> make_app_plugin() {
  // Reads the event name and then a handler id capped at UINT32_MAX; the first parse that fails
  // gives the error.
  auto listener_args = [](const InvokeRequest& r, std::string_view id_name)
      -> Result<std::pair<std::string, std::uint64_t>> {
    auto event = event_name_arg(r);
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
           [listener_args](ShellApp& app, const InvokeRequest& r) -> CommandResult {
             auto a = listener_args(r, "handler");
             if (!a.ok()) return std::move(a).error();
             return to_json(add_app_listener(app, r, std::move(a->first), a->second));
           }},
          {"remove_listener",
           [listener_args](ShellApp& app, const InvokeRequest& r) -> CommandResult {
             auto a = listener_args(r, "handler");
             if (!a.ok()) return std::move(a).error();
             // A gone page and an unknown handler both end in this message, which names the
             // handler id and the event.
             if (!remove_app_listener(app, r, a->first, a->second)) {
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
