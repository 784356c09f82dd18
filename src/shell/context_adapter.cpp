// build_app from an application context: the context's settings in the shell's terms.
#include <variant>

#include "context/application_context.h"
#include "shell/app_spec.h"
#include "shell/backend/headless/headless_backend.h"
#include "shell/command_channel.h"

namespace stashwell::shell {

namespace {

std::string content_address(const context::WindowContentUrl& content) {
  if (auto* external = std::get_if<context::ExternalUrl>(&content)) return external->url.href();
  if (auto* custom = std::get_if<context::CustomSchemeUrl>(&content)) return custom->url.href();
  // generic_string uses '/' separators, so a path written with native separators still forms a URL
  // path.
  std::string path = std::get<context::LocalPath>(content).path.generic_string();
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return std::string(LOCAL_CONTENT_SCHEME) + "://" + std::string(LOCAL_CONTENT_HOST) + path;
}

// Copies the settings field for field. The icon is set only when the context has a default window
// icon.
WindowSpec window_spec(const context::WindowSettings& w, const std::optional<context::WindowIcon>& icon) {
  WindowSpec s;
  s.label = w.label;
  s.url = content_address(w.url);
  s.title = w.title;
  s.width = w.width;
  s.height = w.height;
  s.x = w.x;
  s.y = w.y;
  s.min_width = w.min_width;
  s.min_height = w.min_height;
  s.max_width = w.max_width;
  s.max_height = w.max_height;
  s.center = w.center;
  s.drag_drop_enabled = w.drag_drop_enabled;
  s.resizable = w.resizable;
  s.decorations = w.decorations;
  s.visible = w.visible;
  s.focus = w.focus;
  s.maximized = w.maximized;
  s.fullscreen = w.fullscreen;
  s.always_on_top = w.always_on_top;
  if (icon) s.icon = WindowIconPixels{icon->pixels, icon->width, icon->height};
  return s;
}

}  // namespace

AppSpec app_spec_from_context(std::shared_ptr<const context::ApplicationContext> context) {
  AppSpec spec;
  for (const auto& w : context->config.app.windows) {
    // Only windows marked create are built at start; the others are skipped.
    if (w.create) spec.windows.push_back(window_spec(w, context->default_window_icon));
  }
  for (const auto& [name, value] : context->config.plugins) spec.plugin_settings.emplace(name, value);
  // A raw pointer into the context, which stays valid while spec.context holds the context.
  spec.assets = context->assets.get();
  // Only the fixed-runtime install mode sets fixed_runtime_path; any other mode leaves it unset.
  if (auto* fixed = std::get_if<context::FixedRuntime>(&context->config.bundle.windows.webview_install_mode)) {
    spec.fixed_runtime_path = fixed->path;
  }
  // Moved last: every line above reads through context, which is empty after the move.
  spec.context = std::move(context);
  return spec;
}

Result<ShellApp> build_app(ShellBuilder builder, context::ApplicationContext context,
                           std::unique_ptr<Backend> backend) {
  // Shared ownership lets the spec, and the asset pointer into the context, outlive this call.
  auto owned = std::make_shared<const context::ApplicationContext>(std::move(context));
  return build_app_from_spec(std::move(builder), app_spec_from_context(std::move(owned)), std::move(backend));
}

Result<ShellApp> build_app(ShellBuilder builder, context::ApplicationContext context) {
  // Same, with the backend compiled into the program.
  return build_app(std::move(builder), std::move(context), make_default_backend());
}

namespace headless {

Result<HeadlessApp> build_headless_app(ShellBuilder builder, context::ApplicationContext context,
                                       const std::function<void(HeadlessBackend&)>& prepare) {
  auto owned = std::make_shared<const context::ApplicationContext>(std::move(context));
  // Same conversion for the headless app, with prepare passed through unchanged.
  return build_headless_app(std::move(builder), app_spec_from_context(std::move(owned)), prepare);
}

}  // namespace headless

}  // namespace stashwell::shell
