// Test doubles: plug-ins and an asset provider that write what happens to them into
// one shared log.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "assets/embedded_assets.h"
#include "shell/shell.h"

namespace stashwell::shell::testing {

// A line log safe to use from several threads. lines() returns a copy under the lock, so a reader
// never sees a vector that another thread is changing.
class Log {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  // Mutable so the const lines() can still take the lock.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The log of the current test; plain functions (setup hooks) can reach it.
inline Log& log() {
  // A function-local static gives one log for the whole process, which is why the phase fixture
  // clears it before each test.
  static Log l;
  return l;
}

// Writes "setup NAME CONFIG", "window NAME LABEL", and "ready NAME" or "exit NAME CODE". A
// non-empty fail_setup makes setup return that text as its error, after logging.
class RecordingPlugin : public ShellPlugin {
 public:
  explicit RecordingPlugin(std::string name, std::string fail_setup = {})
      : name_(std::move(name)), fail_setup_(std::move(fail_setup)) {}
  std::string_view name() const override { return name_; }
  Result<void> setup(ShellApp&, const Json& config) override {
    log().add("setup " + name_ + " " + config.dump());
    if (!fail_setup_.empty()) return Error{fail_setup_};
    return ok();
  }
  void on_window_ready(ShellApp&, const ShellWindow& window) override {
    log().add("window " + name_ + " " + window.label());
  }
  void on_app_event(ShellApp&, const AppEvent& event) override {
    // Any event kind other than Ready is logged as an exit with its code.
    log().add(event.kind == AppEventKind::Ready ? "ready " + name_
                                                : "exit " + name_ + " " + std::to_string(event.exit_code));
  }

 private:
  std::string name_;
  std::string fail_setup_;
};

// Serves only "/index.html" and "/app.js" and nothing else. Iteration and CSP hashes are empty,
// and prepare only writes "prepare" to the log.
class RecordingAssets : public context::AssetProvider {
 public:
  void prepare(ShellApp&) const override { log().add("prepare"); }
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const override {
    if (key == "/index.html") {
      std::string page = "<title>Stashwell</title>";
      return std::vector<std::uint8_t>(page.begin(), page.end());
    }
    if (key == "/app.js") return std::vector<std::uint8_t>{'1'};
    return std::nullopt;
  }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate_assets() const override {
    return {};
  }
  std::vector<context::CspHashEntry> page_csp_hashes(std::string_view) const override { return {}; }
};

}  // namespace stashwell::shell::testing
