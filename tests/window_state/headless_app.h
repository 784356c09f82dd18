// Runs the window-state plug-in in a headless application with the window "main", with
// the roaming folder pointed at a fresh temporary folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "context/application_context.h"
#include "plugins/window_state/window_state_plugin.h"
#include "shell/app_spec.h"
#include "shell/backend/headless/headless_backend.h"
#include "temp_folder.h"

namespace stashwell::plugins::window_state {

// folder() appends this name to the temporary path; build() gives it to the application context as
// its identifier.
inline constexpr const char* kTestIdentifier = "com.stashwell.wstate-test";

// Owns a temporary folder, exported as XDG_CONFIG_HOME for the object's lifetime, plus the built
// app. build() must succeed before run(), command(), backend(), app(), plugin() or entry(), which
// dereference app_ and plugin_ without a check.
class HeadlessStateApp {
 public:
  HeadlessStateApp() {
    // Saves the old value so the destructor can restore it and later tests do not inherit this
    // folder.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_config_home_ = old;
    setenv("XDG_CONFIG_HOME", temp_.path().c_str(), 1);
  }
  // Restores the saved value, or removes the variable when none was set before construction.
  ~HeadlessStateApp() {
    if (old_config_home_) {
      setenv("XDG_CONFIG_HOME", old_config_home_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  std::filesystem::path folder() const { return temp_.path() / kTestIdentifier; }
  std::filesystem::path file(const std::string& name = ".window-state.json") const { return folder() / name; }

  // Creates the folder first, so a test can seed a file before build() starts the plug-in.
  void write_file(const std::string& text, const std::string& name = ".window-state.json") const {
    std::filesystem::create_directories(folder());
    std::ofstream(file(name), std::ios::binary) << text;
  }
  // nullopt means the file could not be opened, for example because it was never written.
  std::optional<std::string> read_file(const std::string& name = ".window-state.json") const {
    std::ifstream in(file(name), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Builds the application; `prepare` may set monitors and failures before anything runs.
  bool build(WindowStatePluginOptions options = window_state_plugin_defaults(),
             const std::function<void(shell::headless::HeadlessBackend&)>& prepare = {}) {
    shell::ShellBuilder builder = shell::new_app_builder();
    auto plugin = build_window_state_plugin(std::move(options));
    // Takes the raw pointer before ownership moves into the builder, so command() can call the
    // plug-in later.
    plugin_ = plugin.get();
    shell::register_plugin(builder, std::move(plugin));
    shell::AppSpec spec;
    spec.windows = {shell::headless::main_window_spec()};
    auto context = std::make_shared<context::ApplicationContext>();
    context->config.identifier = kTestIdentifier;
    spec.context = std::move(context);
    auto built = shell::headless::build_headless_app(std::move(builder), std::move(spec), prepare);
    // On failure app_ stays empty and the caller gets false.
    if (!built) return false;
    app_ = std::move(*built);
    return true;
  }

  // Runs the loop: the ready phase (the window is created and restored), `body` on the
  // main thread, then the exit event.
  int run(const std::function<void(shell::ShellApp&)>& body = {}) { return shell::headless::run_headless(*app_, body); }

  shell::headless::HeadlessBackend& backend() { return *app_->backend; }
  shell::ShellApp& app() { return app_->app; }
  shell::ShellPlugin& plugin() { return *plugin_; }

  // A page command, as the shell hands it over.
  shell::CommandResult command(const std::string& name, shell::Json args = nullptr) {
    // Both label fields are "main", the one window the spec above creates.
    shell::InvokeRequest request{name, std::move(args), "main", "main", nullptr};
    auto result = plugin_->handle_command(app_->app, request);
    // A null result means the plug-in handles no command of this name.
    if (!result) return Error{"no such command"};
    return std::move(*result);
  }

  SavedWindowState entry(const std::string& key = "main") {
    // Copies the record under the table's own lock, so the read is consistent while tracking runs
    // on other threads; a missing key gives a default-constructed state.
    auto table = app_->app.state<SavedStateTable>();
    std::lock_guard locked(table->lock);
    auto it = table->records.find(key);
    return it == table->records.end() ? SavedWindowState{} : it->second;
  }
  bool has_entry(const std::string& key = "main") {
    auto table = app_->app.state<SavedStateTable>();
    std::lock_guard locked(table->lock);
    return table->records.contains(key);
  }

 private:
  TempFolder temp_;
  std::optional<std::string> old_config_home_;
  std::optional<shell::headless::HeadlessApp> app_;
  shell::ShellPlugin* plugin_ = nullptr;
};

}  // namespace stashwell::plugins::window_state
