// Building the application and the event loop's phases: ready (windows, asset
// preparation, the setup hook, the ready event) and exit.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "assets/embedded_assets.h"
#include "context/application_context.h"
#include "shell/app_core.h"
#include "shell/builtin/builtin_plugins.h"
#include "shell/command_channel.h"
#include "shell/web_data_folders.h"

namespace stashwell::shell {

namespace {

ShellApp app_of(detail::AppCore& core) { return ShellApp(core.shared_from_this()); }

Json settings_for(const AppSpec& spec, std::string_view name) {
  auto it = spec.plugin_settings.find(std::string(name));
  return it == spec.plugin_settings.end() ? Json(nullptr) : it->second;
}

Result<void> set_up(detail::AppCore& core, ShellPlugin& plugin) {
  ShellApp app = app_of(core);
  return plugin.setup(app, settings_for(core.spec, plugin.name()));
}

// Adds a shell plug-in and sets it up at once.
Result<void> add_shell_plugin(detail::AppCore& core, std::unique_ptr<ShellPlugin> plugin) {
  ShellPlugin* p = plugin.get();
  {
    std::lock_guard lock(core.plugins_mutex);
    core.plugins.insert(core.plugins.begin() + static_cast<std::ptrdiff_t>(core.first_registered), std::move(plugin));
    ++core.first_registered;
  }
  auto r = set_up(core, *p);
  if (!r) return Error{"failed to set up plug-in " + std::string(p->name()) + ": " + r.error().message};
  return ok();
}

// The shell's own states, installed before the channel plug-in.
struct ShellInfo {
  std::string version;
};

void fatal_at_ready(detail::AppCore& core, const std::string& message) {
  std::string line = "Failed to setup app: " + message + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  core.fatal = true;
  core.backend->request_exit(101);
}

void dispatch_window_event(detail::AppCore& core, const std::shared_ptr<detail::WindowCore>& w,
                           const WindowEvent& event) {
  if (!w->open) return;
  // Handlers may add handlers; run the ones present now.
  auto handlers = w->handlers;
  for (auto& h : handlers) h(event);
  if (event.kind != WindowEventKind::CloseRequested) return;
  // Closing: the handlers have seen the request; the window goes, then the process
  // ends with the last one.
  core.backend->destroy_window(w->label);
  w->open = false;
  release_document_parts(app_of(core), core.documents.close_window(w->label));
  WindowEvent destroyed{WindowEventKind::Destroyed, {}, {}};
  auto last_handlers = std::move(w->handlers);
  w->handlers.clear();  // they may hold the window: let it go
  for (auto& h : last_handlers) h(destroyed);
  bool last = false;
  {
    std::lock_guard lock(core.windows_mutex);
    std::erase(core.windows, w);
    last = core.windows.empty();
  }
  if (last) core.backend->request_exit(0);
}

void ready_phase(detail::AppCore& core) {
  ShellApp app = app_of(core);
  for (const WindowSpec& spec : core.spec.windows) {
    auto created = create_window(core, spec);
    if (!created) return fatal_at_ready(core, created.error().message);
  }
  if (core.spec.assets) core.spec.assets->prepare(app);
  SetupHook hook = nullptr;
  {
    std::lock_guard lock(core.hook_mutex);
    hook = std::exchange(core.setup_hook, nullptr);
  }
  if (hook) {
    auto r = hook(app);
    if (!r) return fatal_at_ready(core, r.error().message);
  }
  AppEvent ready{AppEventKind::Ready, 0};
  for (ShellPlugin* p : core.plugin_list()) p->on_app_event(app, ready);
}

}  // namespace

Result<ShellWindow> create_window(detail::AppCore& core, const WindowSpec& spec) {
  {
    std::lock_guard lock(core.windows_mutex);
    for (auto& w : core.windows) {
      if (w->label == spec.label) return Error{"a window labelled " + spec.label + " already exists"};
    }
  }
  auto w = std::make_shared<detail::WindowCore>();
  w->label = spec.label;
  w->min_width = spec.min_width;
  w->min_height = spec.min_height;
  w->app = &core;
  w->app_owner = core.weak_from_this();
  std::weak_ptr<detail::AppCore> weak = core.weak_from_this();
  std::weak_ptr<detail::WindowCore> weak_window = w;
  WindowSink sink;
  sink.on_event = [weak, weak_window](const WindowEvent& event) {
    auto c = weak.lock();
    auto win = weak_window.lock();
    if (c && win) dispatch_window_event(*c, win, event);
  };
  sink.on_page_message = [weak, label = spec.label](PageMessage message, std::function<void(CommandResult)> reply) {
    auto c = weak.lock();
    if (!c) return;
    ShellApp app = app_of(*c);
    const std::uint64_t received = ++c->received;
    handle_page_command(app, PageRequest{std::move(message), label, label, received}, std::move(reply));
  };
  sink.on_document = [weak, label = spec.label](std::uint64_t document) {
    auto c = weak.lock();
    if (c) release_document_parts(app_of(*c), c->documents.set_current(label, document));
  };
  auto made = core.backend->create_window(spec, std::move(sink));
  if (!made) return Error{"failed to create window " + spec.label + ": " + made.error().message};
  {
    std::lock_guard lock(core.windows_mutex);
    core.windows.push_back(w);
  }
  ShellWindow window(w);
  ShellApp app = app_of(core);
  for (ShellPlugin* p : core.plugin_list()) p->on_window_ready(app, window);
  // The window was made hidden so that the hooks could place it first.
  if (spec.visible && w->open) {
    auto shown = core.backend->show(spec.label);
    if (!shown) return Error{"failed to show window " + spec.label + ": " + shown.error().message};
    if (spec.focus) (void)core.backend->focus(spec.label);
  }
  return window;
}

Result<ShellApp> build_app_from_spec(ShellBuilder builder, AppSpec spec, std::unique_ptr<Backend> backend) {
  // 1. Shared state from the context and the builder.
  auto core = std::make_shared<detail::AppCore>();
  core->main_thread = std::this_thread::get_id();
  core->spec = std::move(spec);
  core->backend = std::move(backend);
  detail::AppCore::take_builder(*core, builder);
  core->invocation_key = make_invocation_key();
  if (core->invocation_key.empty()) return Error{"the system's secure random source gave nothing"};

  // 2. The fixed web-view runtime folder.
  auto folder = apply_fixed_runtime_folder(core->spec.fixed_runtime_path);
  if (!folder) return std::move(folder).error();

  // 3. The event loop and the web-view runtime.
  return_large_blocks_when_freed();
  RuntimeOptions options;
  const context::AssetProvider* assets = core->spec.assets;
  options.local_content = [assets](std::string_view address) { return serve_local_content(assets, address); };
  options.invocation_key = core->invocation_key;
  options.preload = core->spec.windows;
  options.web_data = web_data_folders(core->spec.context ? std::string_view(core->spec.context->config.identifier) : "");
  auto runtime = core->backend->create_runtime(std::move(options));
  if (!runtime) return Error{"failed to create the web-view runtime: " + runtime.error().message};
  core->workers = std::make_unique<WorkerPool>(std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
  core->readers = std::make_unique<WorkerPool>(2);

  // 4. The built-in plug-ins, the shell's states, then the channel plug-in.
  for (auto& plugin : make_builtin_plugins()) {
    auto r = add_shell_plugin(*core, std::move(plugin));
    if (!r) return std::move(r).error();
  }
  ShellApp app(core);
  app.manage(std::make_shared<ShellInfo>(ShellInfo{std::string(SHELL_VERSION)}));
  if (auto r = add_shell_plugin(*core, make_channel_plugin()); !r) return std::move(r).error();

  // 5. The registered plug-ins in list order, under the list's lock.
  {
    std::lock_guard lock(core->plugins_mutex);
    for (std::size_t i = core->first_registered; i < core->plugins.size(); ++i) {
      ShellPlugin& p = *core->plugins[i];
      auto r = set_up(*core, p);
      if (!r) return Error{"failed to set up plug-in " + std::string(p.name()) + ": " + r.error().message};
    }
  }
  return app;
}

int run_event_loop_returning(ShellApp& app) {
  auto& core = core_of(app);
  int status = core.backend->run([&core] { ready_phase(core); });
  core.loop_ended.store(true);
  if (!core.fatal) {
    AppEvent exit{AppEventKind::Exit, status};
    for (ShellPlugin* p : core.plugin_list()) p->on_app_event(app, exit);
  }
  // Readers first: what they admit goes to the workers.
  if (core.readers) core.readers->stop();
  if (core.workers) core.workers->stop();
  // Handlers may hold their windows and the application; after the exit event nothing
  // is delivered any more.
  std::vector<std::shared_ptr<detail::WindowCore>> windows;
  {
    std::lock_guard lock(core.windows_mutex);
    windows = core.windows;
  }
  for (auto& w : windows) w->handlers.clear();
  return status;
}

void run_event_loop(ShellApp app) {
  int status = run_event_loop_returning(app);
  std::fflush(nullptr);
  std::exit(status);
}

}  // namespace stashwell::shell
