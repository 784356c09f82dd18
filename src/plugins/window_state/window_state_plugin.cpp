/*
 * Connects the window-state algorithms to the shell as a plug-in. At set-up it loads the saved
 * table and shares the table, the restore guard and the settings with the app as managed states.
 * On each new window it may restore the saved state, makes sure the window has an entry, and
 * routes the window's events into change tracking. Saves run at exit and on the
 * "save_window_state" command. The commands do their work on the main thread. ShellWindowOps
 * forwards each WindowOps call to the matching shell function for its window.
 */
#include "plugins/window_state/window_state_plugin.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "context/application_context.h"
#include "os/known_folders.h"
#include "plugins/window_state/state_file.h"

namespace stashwell::plugins::window_state {
namespace {

using shell::Json;

// Treats the bytes as UTF-8 through std::u8string, so a non-ASCII identifier or file name is not
// read in the narrow locale encoding.
std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

Error argument_error(std::string_view command, std::string_view name, std::string_view expected) {
  return Error{"invalid args `" + std::string(name) + "` for command `" + std::string(command) + "`: expected " +
               std::string(expected)};
}

// Accepts only a non-negative JSON integer under "flags". For example, 3 gives Size and Position,
// while 64 passes the range checks but fails from_bits with "Invalid state flags bits: 64". A
// missing key, a string or -1 gives the argument error.
Result<WindowStateKinds> flags_arg(const shell::InvokeRequest& request) {
  const Json* value = nullptr;
  if (request.args.is_object()) {
    if (auto it = request.args.find("flags"); it != request.args.end()) value = &*it;
  }
  std::uint64_t bits = 0;
  if (value != nullptr && value->is_number_unsigned()) {
    bits = value->get<std::uint64_t>();
  } else if (value != nullptr && value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    bits = static_cast<std::uint64_t>(value->get<std::int64_t>());
  } else {
    return argument_error(request.command, "flags", "an unsigned 32-bit integer");
  }
  // Checked before narrowing, so 4294967296 is refused instead of wrapping to 0 and restoring
  // nothing.
  if (bits > std::numeric_limits<std::uint32_t>::max()) {
    return argument_error(request.command, "flags", "an unsigned 32-bit integer");
  }
  auto kinds = WindowStateKinds::from_bits(static_cast<std::uint32_t>(bits));
  if (!kinds) return Error{"Invalid state flags bits: " + std::to_string(bits)};
  return *kinds;
}

// A missing "label", non-object arguments or a non-string label all give the same argument error.
Result<std::string> label_arg(const shell::InvokeRequest& request) {
  if (request.args.is_object()) {
    if (auto it = request.args.find("label"); it != request.args.end() && it->is_string()) {
      return it->get<std::string>();
    }
  }
  return argument_error(request.command, "label", "a string");
}

// What the plug-in keeps between its hooks; also installed as managed states.
struct PluginState {
  // Shared pointers let the per-window event handlers and the managed states keep the table, guard
  // and settings alive independently of the plug-in object.
  std::shared_ptr<SavedStateTable> table = std::make_shared<SavedStateTable>();
  std::shared_ptr<RestoreGuard> guard = std::make_shared<RestoreGuard>();
  std::shared_ptr<WindowStateSettings> settings = std::make_shared<WindowStateSettings>();
};

class WindowStatePlugin final : public shell::ShellPlugin {
 public:
  // The settings are filled once here; later readers only read them.
  explicit WindowStatePlugin(WindowStatePluginOptions options) : options_(std::move(options)) {
    state_.settings->filename = options_.filename.value_or(std::string(DEFAULT_STATE_FILENAME));
    state_.settings->label_mapper = options_.label_mapper;
    state_.settings->kinds = options_.kinds;
  }

  std::string_view name() const override { return WINDOW_STATE_PLUGIN_NAME; }

  Result<void> setup(shell::ShellApp& app, const Json&) override {
    // Whatever keeps the table from loading (no folder, no file, a broken rule) leaves
    // it empty; the file is written whole at the next save.
    if (auto folder = app_config_directory(app)) {
      if (auto records = read_window_state_file(*folder / utf8_path(state_.settings->filename))) {
        state_.table->records = std::move(records).value();
      }
    }
    app.manage(state_.table);
    app.manage(state_.guard);
    app.manage(state_.settings);
    return ok();
  }

  // Keys on the denylist, or refused by the filter, get neither a restore nor tracking. Keys on
  // the skiplist are tracked but not restored. A failed restore is ignored and the window still
  // gets tracked.
  void on_window_ready(shell::ShellApp& app, const shell::ShellWindow& window) override {
    const std::string key = state_.settings->table_key(window.label());
    if (options_.denylist.contains(key)) return;
    if (options_.filter && !options_.filter(key)) return;
    if (!options_.skiplist.contains(key)) {
      ShellWindowOps ops(window);
      (void)restore_window_state(ops, key, *state_.table, *state_.guard, state_.settings->kinds);
    }
    {
      std::lock_guard locked(state_.table->lock);
      // try_emplace keeps any record that restore or the loaded file already put there. It adds a
      // default record only for an unseen key, so the first save has an entry to refresh.
      state_.table->records.try_emplace(key);
    }
    // The handler captures copies of the window, the shared state pointers and the key, so it
    // holds no reference into the plug-in or this call.
    shell::on_window_event(window, [window, state = state_, key](const shell::WindowEvent& event) {
      ShellWindowOps ops(window);
      track_window_change(ops, event, key, *state.table, *state.guard, state.settings->kinds);
    });
  }

  void on_app_event(shell::ShellApp& app, const shell::AppEvent& event) override {
    // The exit save refreshes and writes every kind, whatever kinds the plug-in was set up with.
    if (event.kind == shell::AppEventKind::Exit) (void)save_all(app, WindowStateKinds::all());
  }

  std::optional<shell::CommandResult> handle_command(shell::ShellApp& app,
                                                     const shell::InvokeRequest& request) override {
    if (request.command == "save_window_state") {
      auto kinds = flags_arg(request);
      if (!kinds) return shell::CommandResult(std::move(kinds).error());
      // The flags given by page script limit which fields the refresh updates; the whole table is
      // still written.
      return on_main_thread(app, [&] { return save_all(app, *kinds); });
    }
    if (request.command == "restore_state") {
      auto kinds = flags_arg(request);
      if (!kinds) return shell::CommandResult(std::move(kinds).error());
      auto label = label_arg(request);
      if (!label) return shell::CommandResult(std::move(label).error());
      return on_main_thread(app, [&]() -> Result<void> {
        auto window = shell::find_webview_window(app, *label);
        if (!window) return Error{"Couldn't find window with label: " + *label};
        ShellWindowOps ops(*window);
        // The window's own label is mapped to a key again, so a label mapper applies here as it
        // does at creation.
        return restore_window_state(ops, state_.settings->table_key(window->label()), *state_.table,
                                    *state_.guard, *kinds);
      });
    }
    // Gives the configured file name only, not the folder.
    if (request.command == "filename") return shell::CommandResult(Json(state_.settings->filename));
    // Returning nothing leaves the request to other handlers.
    return std::nullopt;
  }

 private:
  // The commands do their table work on the main thread. Their window operations run
  // there anyway, and the main thread's own change tracking takes the table lock: a
  // worker that held the lock while waiting for the main thread could stall it.
  template <class F>
  static shell::CommandResult on_main_thread(shell::ShellApp& app, F&& work) {
    // Stays an error when the loop has ended and the work can no longer run.
    Result<void> result = Error{"the event loop has ended"};
    // If the work never runs, result keeps the loop-ended error set above. A successful run
    // answers JSON null.
    app.run_on_main_thread([&] { result = work(); });
    if (!result) return std::move(result).error();
    return Json(nullptr);
  }

  Result<void> save_all(shell::ShellApp& app, WindowStateKinds kinds) {
    auto folder = app_config_directory(app);
    std::vector<shell::ShellWindow> windows = shell::webview_windows(app);
    std::vector<ShellWindowOps> ops;
    // The reservation is required: open stores pointers to ops elements, and a reallocation while
    // pushing would leave them dangling.
    ops.reserve(windows.size());
    std::vector<OpenWindow> open;
    for (const shell::ShellWindow& w : windows) {
      ops.emplace_back(w);
      open.push_back({state_.settings->table_key(w.label()), &ops.back()});
    }
    // The folder is passed as a Result, so a missing folder is reported by save_window_states
    // after the refresh.
    return save_window_states(folder, state_.settings->filename, open, *state_.table, kinds);
  }

  WindowStatePluginOptions options_;
  PluginState state_;
};

}  // namespace

WindowStatePluginOptions window_state_plugin_defaults() { return {}; }

std::unique_ptr<shell::ShellPlugin> build_window_state_plugin(WindowStatePluginOptions options) {
  return std::make_unique<WindowStatePlugin>(std::move(options));
}

// Fails only when the roaming folder cannot be found. For example, identifier "app.id" gives
// roaming/app.id.
Result<std::filesystem::path> app_config_directory(const shell::ShellHandle& app) {
  auto roaming = os::roaming_app_data_folder();
  if (!roaming) return std::move(roaming).error();
  return *roaming / utf8_path(app.context().config.identifier);
}

// Each override only forwards to the shell function for window_ and adds nothing of its own.
Result<shell::PhysicalSize> ShellWindowOps::inner_size() { return shell::window_inner_size(window_); }
Result<shell::PhysicalPosition> ShellWindowOps::outer_position() { return shell::window_outer_position(window_); }
Result<bool> ShellWindowOps::is_maximized() { return shell::is_window_maximized(window_); }
Result<bool> ShellWindowOps::is_minimized() { return shell::is_window_minimized(window_); }
Result<bool> ShellWindowOps::is_visible() { return shell::is_window_visible(window_); }
Result<bool> ShellWindowOps::is_decorated() { return shell::is_window_decorated(window_); }
Result<bool> ShellWindowOps::is_fullscreen() { return shell::is_window_fullscreen(window_); }
Result<std::vector<shell::Monitor>> ShellWindowOps::monitors() { return shell::list_monitors(window_); }
Result<std::optional<shell::PhysicalSize>> ShellWindowOps::minimum_size() {
  return shell::window_minimum_size(window_);
}
Result<void> ShellWindowOps::set_decorations(bool decorated) {
  return shell::set_window_decorations(window_, decorated);
}
Result<void> ShellWindowOps::set_position(shell::PhysicalPosition position) {
  return shell::set_window_position(window_, position);
}
Result<void> ShellWindowOps::set_size(shell::PhysicalSize size) { return shell::set_window_size(window_, size); }
Result<void> ShellWindowOps::maximize() { return shell::maximize_window(window_); }
Result<void> ShellWindowOps::set_fullscreen(bool fullscreen) {
  return shell::set_window_fullscreen(window_, fullscreen);
}
Result<void> ShellWindowOps::show() { return shell::show_window(window_); }
Result<void> ShellWindowOps::focus() { return shell::focus_window(window_); }

}  // namespace stashwell::plugins::window_state
