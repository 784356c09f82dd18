// Page commands through the shell's real channel handling on the headless backend: the
// application built from the real context (its identity and its command authority),
// windows "main" and "other", and requests sent as a web view would send them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/build_config.h"
#include "context/build_app_context.h"
#include "shell/app_spec.h"
#include "shell/backend/headless/headless_backend.h"
#include "shell/command_channel.h"

namespace stashwell::testing {

inline const std::string kLocalPage = "stashwell-app://localhost/index.html";
inline const std::string kServicePage = std::string(SERVICE_ORIGIN) + "/dashboard";

// The reply text: "ok <JSON>" or "error <text>"; "none" when no reply came.
inline std::string reply_text(const std::optional<shell::CommandResult>& r) {
  if (!r) return "none";
  if (!*r) return "error " + r->error().message;
  return "ok " + (*r)->dump();
}

class HeadlessChannel {
 public:
  // `plugins` are registered after the built-in ones, as the program registers its own.
  explicit HeadlessChannel(std::function<void(shell::ShellBuilder&)> plugins = {}) {
    auto context = std::make_shared<const context::ApplicationContext>(
        context::build_app_context(context::embedded_asset_table()));
    shell::AppSpec spec = shell::app_spec_from_context(context);
    spec.windows.push_back(shell::headless::main_window_spec(kServicePage));
    spec.windows.back().label = "other";
    auto builder = shell::new_app_builder();
    if (plugins) plugins(builder);
    auto built = shell::headless::build_headless_app(std::move(builder), std::move(spec));
    if (!built) {
      ADD_FAILURE() << built.error().message;
      return;
    }
    app_ = std::move(*built);
  }

  bool ok() const { return app_.backend != nullptr; }
  shell::headless::HeadlessBackend& backend() { return *app_.backend; }
  shell::ShellApp& app() { return app_.app; }
  const std::string& key() const { return shell::invocation_key(app_.app); }

  // Runs `body` on the main thread inside the event loop.
  void run(const std::function<void()>& body) {
    shell::headless::run_headless(app_, [&](shell::ShellApp&) { body(); });
  }

  // Inside run(): sends one request as the web view of `window` would and waits for
  // its reply. With a key other than the process's, only the handling of the message
  // itself is run (a dropped request starts nothing), and "none" is the expected text.
  std::string call(const std::string& command, shell::Json args = nullptr, const std::string& page = kLocalPage,
                   const std::string& window = "main", std::optional<std::string> key = std::nullopt) {
    return send({command, args.dump(), key ? *key : this->key(), page}, window);
  }

  // The same with the message as it is, arguments as text.
  std::string send(shell::headless::TestPageMessage m, const std::string& window = "main") {
    const bool own_key = m.key == this->key();
    const auto id = app_.backend->send_page_message(window, std::move(m));
    app_.backend->run_pending();
    if (own_key) app_.backend->pump_until([&] { return app_.backend->reply(id).has_value(); });
    return reply_text(app_.backend->reply(id));
  }

 private:
  shell::headless::HeadlessApp app_;
};

}  // namespace stashwell::testing
