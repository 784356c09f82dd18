/*
 * Builds the permission catalogue from constant text. Each kManifests entry gives a manifest key,
 * its command names and its default set's members as space-separated strings. make_manifest splits
 * them with for_each_word, turns each command into an allow and a deny PermissionDefinition
 * through make_permission, and stores them with insert_permission. build_permission_catalogue then
 * stores every manifest under its key with insert_manifest. Both insert functions work the same
 * way: try_emplace, and on an existing key move the stored value out and put the new one in its
 * place, so the caller gets back what was replaced.
 */
#include "permissions/permission_catalogue.h"

#include <array>
#include <string_view>
#include <utility>

namespace stashwell::context {

namespace {

// One manifest of the catalogue: its key, its commands (in the byte order of their
// names) and its default set's members (in stored order), words separated by one space.
struct ManifestSource {
  // The three texts point into string literals, so kManifests owns no storage and can be
  // constexpr.
  std::string_view key;
  std::string_view commands;
  std::string_view default_members;
};

// Listed in key order, the order in which the manifests are inserted.
constexpr std::array<ManifestSource, 13> kManifests{{
    {"core",
     "",
     "core:path:default core:event:default core:window:default core:webview:default "
     "core:app:default core:image:default core:resources:default core:menu:default "
     "core:tray:default"},
    {"core:app",
     "app_hide app_show bundle_type default_window_icon fetch_data_store_identifiers "
     "identifier name orlam_version register_listener remove_data_store remove_listener "
     "set_app_theme set_dock_visibility supports_multiple_windows version",
     "allow-version allow-name allow-orlam-version allow-identifier allow-bundle-type "
     "allow-register-listener allow-remove-listener allow-supports-multiple-windows"},
    {"core:event",
     "emit emit_to listen unlisten",
     "allow-listen allow-unlisten allow-emit allow-emit-to"},
    {"core:image",
     "from_bytes from_path new rgba size",
     "allow-new allow-from-bytes allow-from-path allow-rgba allow-size"},
    {"core:menu",
     "append create_default get insert is_checked is_enabled items new popup prepend "
     "remove remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
     "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon "
     "set_text text",
     "allow-new allow-append allow-prepend allow-insert allow-remove allow-remove-at "
     "allow-items allow-get allow-popup allow-create-default allow-set-as-app-menu "
     "allow-set-as-window-menu allow-text allow-set-text allow-is-enabled "
     "allow-set-enabled allow-set-accelerator allow-set-as-windows-menu-for-nsapp "
     "allow-set-as-help-menu-for-nsapp allow-is-checked allow-set-checked allow-set-icon"},
    {"core:path",
     "basename dirname extname is_absolute join normalize resolve resolve_directory",
     "allow-resolve-directory allow-resolve allow-normalize allow-join allow-dirname "
     "allow-extname allow-basename allow-is-absolute"},
    {"core:resources",
     "close",
     "allow-close"},
    {"core:tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template "
     "set_menu set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip "
     "set_visible",
     "allow-new allow-get-by-id allow-remove-by-id allow-set-icon allow-set-menu "
     "allow-set-tooltip allow-set-title allow-set-visible allow-set-temp-dir-path "
     "allow-set-icon-as-template allow-set-icon-with-as-template "
     "allow-set-show-menu-on-left-click"},
    {"core:webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews "
     "internal_toggle_devtools print reparent set_webview_auto_resize "
     "set_webview_background_color set_webview_focus set_webview_position "
     "set_webview_size set_webview_zoom webview_close webview_hide webview_position "
     "webview_show webview_size",
     "allow-get-all-webviews allow-webview-position allow-webview-size "
     "allow-internal-toggle-devtools"},
    {"core:window",
     "activity_name available_monitors center close create current_monitor "
     "cursor_position destroy get_all_windows hide inner_position inner_size "
     "internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
     "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
     "is_resizable is_visible maximize minimize monitor_from_point outer_position "
     "outer_size primary_monitor request_user_attention scale_factor scene_identifier "
     "set_always_on_bottom set_always_on_top set_background_color set_badge_count "
     "set_badge_label set_closable set_content_protected set_cursor_grab set_cursor_icon "
     "set_cursor_position set_cursor_visible set_decorations set_effects set_enabled "
     "set_focus set_focusable set_fullscreen set_icon set_ignore_cursor_events "
     "set_max_size set_maximizable set_min_size set_minimizable set_overlay_icon "
     "set_position set_progress_bar set_resizable set_shadow set_simple_fullscreen "
     "set_size set_size_constraints set_skip_taskbar set_theme set_title "
     "set_title_bar_style set_visible_on_all_workspaces show start_dragging "
     "start_resize_dragging theme title toggle_maximize unmaximize unminimize",
     "allow-get-all-windows allow-scale-factor allow-inner-position allow-outer-position "
     "allow-inner-size allow-outer-size allow-is-fullscreen allow-is-minimized "
     "allow-is-maximized allow-is-focused allow-is-decorated allow-is-resizable "
     "allow-is-maximizable allow-is-minimizable allow-is-closable allow-is-visible "
     "allow-is-enabled allow-title allow-current-monitor allow-primary-monitor "
     "allow-monitor-from-point allow-available-monitors allow-cursor-position allow-theme "
     "allow-is-always-on-top allow-activity-name allow-scene-identifier "
     "allow-internal-toggle-maximize"},
    {"deep-link",
     "get_current is_registered register unregister",
     "allow-get-current"},
    {"log",
     "log",
     "allow-log"},
    {"window-state",
     "filename restore_state save_window_state",
     "allow-filename allow-restore-state allow-save-window-state"},}};

// Calls f once per space-separated word, left to right. Tracing "emit emit_to": end is 4 and f
// gets "emit"; five bytes are dropped; then find gives npos, substr(0, npos) yields "emit_to" and
// the loop breaks. An empty text makes no call, so the core manifest, whose command list is empty,
// gets no permissions.
template <class F>
void for_each_word(std::string_view words, F&& f) {
  while (!words.empty()) {
    const std::size_t end = words.find(' ');
    f(words.substr(0, end));
    // Without this break, remove_prefix(npos + 1) would wrap to remove_prefix(0) and repeat the
    // last word forever.
    if (end == std::string_view::npos) break;
    words.remove_prefix(end + 1);
  }
}

// Uses the same splitting as for_each_word, so the reserve in make_manifest matches exactly the
// members appended after it.
std::size_t count_words(std::string_view words) {
  std::size_t n = 0;
  for_each_word(words, [&](std::string_view) { ++n; });
  return n;
}

// "allow-" or "deny-" followed by the command with each "_" written "-".
std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string id;
  // The result is exactly prefix plus command bytes, since each "_" becomes one "-". For example,
  // "allow-" and "set_app_theme" give "allow-set-app-theme", the form the default-set members use.
  id.reserve(prefix.size() + command.size());
  id.append(prefix);
  for (const char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

std::vector<std::string> one_command(std::string_view command) {
  std::vector<std::string> list;
  list.reserve(1);
  list.emplace_back(command);
  return list;
}

// Only allowed_commands is filled when allow is true, only denied_commands otherwise. The
// identifier is the prefix plus the dashed command, for example "deny-emit-to" for emit_to. Every
// other field keeps its default: no description, scopes or platforms, and version 0.
PermissionDefinition make_permission(std::string_view prefix, std::string_view command, bool allow) {
  PermissionDefinition p;
  p.identifier = permission_identifier(prefix, command);
  if (allow) {
    p.allowed_commands = one_command(command);
  } else {
    p.denied_commands = one_command(command);
  }
  return p;
}

// The group is named "default" and has an empty description; global_scope_schema and groups stay
// empty for every manifest.
PermissionManifest make_manifest(const ManifestSource& source) {
  PermissionManifest manifest;

  PermissionGroup group;
  group.identifier = "default";
  group.members.reserve(count_words(source.default_members));
  for_each_word(source.default_members, [&](std::string_view m) { group.members.emplace_back(m); });
  manifest.default_group = std::move(group);

  // Every "allow-" permission first, then every "deny-" one, each in command order.
  for_each_word(source.commands, [&](std::string_view c) {
    (void)insert_permission(manifest, make_permission("allow-", c, true));
  });
  // PermissionMap is ordered by identifier, so these two passes do not set the iteration order. A
  // command repeated in the list would replace its earlier permission, and the (void) cast
  // discards the replaced one.
  for_each_word(source.commands, [&](std::string_view c) {
    (void)insert_permission(manifest, make_permission("deny-", c, false));
  });
  return manifest;
}

}  // namespace

// A new key is built in place and nothing is returned. Otherwise the old manifest is moved into
// the result and the still-intact argument is moved over it, so the map keeps its existing key
// node.
std::optional<PermissionManifest> insert_manifest(PermissionManifestTable& table, std::string key,
                                                  PermissionManifest manifest) {
  auto [it, inserted] = table.try_emplace(std::move(key), std::move(manifest));
  if (inserted) return std::nullopt;
  // try_emplace left `manifest` untouched when the key was present.
  std::optional<PermissionManifest> old(std::move(it->second));
  it->second = std::move(manifest);
  return old;
}

std::optional<PermissionDefinition> insert_permission(PermissionManifest& manifest,
                                                      PermissionDefinition permission) {
  // The key is a separate copy, so the stored permission keeps its own identifier as well.
  std::string key = permission.identifier;
  auto [it, inserted] = manifest.permissions.try_emplace(std::move(key), std::move(permission));
  if (inserted) return std::nullopt;
  std::optional<PermissionDefinition> old(std::move(it->second));
  // As in insert_manifest, try_emplace leaves `permission` intact when the identifier is present,
  // so it can still be moved over the old value.
  it->second = std::move(permission);
  return old;
}

// Each call builds a fresh table, storing every manifest made from kManifests under a std::string
// copy of its key.
PermissionManifestTable build_permission_catalogue() {
  PermissionManifestTable table;
  for (const ManifestSource& source : kManifests) {
    // A replaced manifest (never the case: the keys are distinct) is released here.
    (void)insert_manifest(table, std::string(source.key), make_manifest(source));
  }
  return table;
}

}  // namespace stashwell::context
