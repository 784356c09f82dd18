// "path": path helpers for page script and the user's and application's folders.
#include <filesystem>
#include <system_error>

#include "context/application_context.h"
#include "shell/app_core.h"
#include "shell/builtin/base_directory.h"
#include "shell/builtin/builtin_plugins.h"
#include "shell/builtin/command_args.h"
#include "shell/builtin/path_ops.h"
#include "shell/builtin/plugin_base.h"

namespace stashwell::shell::builtin {

namespace {

// Turns a function of one string into a handler that reads the "path" argument; the result may be
// a string or a bool, and either becomes JSON.
template <class F>
CommandHandler on_path(F f) {
  return [f](ShellApp&, const InvokeRequest& r) -> CommandResult {
    auto path = string_arg(r, "path");
    if (!path.ok()) return std::move(path).error();
    return Json(f(*path));
  };
}

// Likewise for functions of the "paths" list of strings.
template <class F>
CommandHandler on_paths(F f) {
  return [f](ShellApp&, const InvokeRequest& r) -> CommandResult {
    auto paths = string_list_arg(r, "paths");
    if (!paths.ok()) return std::move(paths).error();
    return Json(f(*paths));
  };
}

CommandResult basename_command(ShellApp&, const InvokeRequest& r) {
  auto path = string_arg(r, "path");
  if (!path.ok()) return std::move(path).error();
  auto ext = optional_string_arg(r, "ext");
  if (!ext.ok()) return std::move(ext).error();
  // A missing or null "ext" becomes "", and path_basename strips nothing for an empty extension.
  return Json(path_basename(*path, ext->value_or("")));
}

std::string working_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // If the working folder cannot be read, paths are resolved under the root.
  return ec ? std::string("/") : cwd.string();
}

CommandResult resolve_directory_command(ShellApp& app, const InvokeRequest& r) {
  auto name = string_arg(r, "directory");
  if (!name.ok()) return std::move(name).error();
  auto sub = optional_string_arg(r, "path");
  if (!sub.ok()) return std::move(sub).error();
  // Unknown names are refused before any folder is looked up.
  const auto dir = base_directory_from_name(*name);
  if (!dir) return argument_error(r, "directory", "the name of a known folder");
  const auto& context = core_of(app).spec.context;
  // Without an application context, the folder is resolved with an empty identifier.
  auto base = resolve_base_directory(*dir, context ? std::string_view(context->config.identifier) : "");
  if (!base.ok()) return std::move(base).error();
  // A missing "path" joins as an empty segment and is skipped, so the answer is the normalised
  // base folder itself.
  return Json(join_paths({*base, sub->value_or("")}));
}

}  // namespace

std::unique_ptr<ShellPlugin> make_path_plugin() {
  return std::make_unique<TablePlugin>(
      "path",
      std::vector<NamedCommand>{
          {"basename", basename_command},
          {"dirname", on_path([](const std::string& p) { return path_dirname(p); })},
          {"extname", on_path([](const std::string& p) { return path_extname(p); })},
          {"is_absolute", on_path([](const std::string& p) { return path_is_absolute(p); })},
          {"join", on_paths([](const std::vector<std::string>& p) { return join_paths(p); })},
          {"normalize", on_path([](const std::string& p) { return normalize_path(p); })},
          {"resolve",
           on_paths([](const std::vector<std::string>& p) { return resolve_paths(p, working_folder()); })},
          {"resolve_directory", resolve_directory_command},
      });
}

}  // namespace stashwell::shell::builtin
