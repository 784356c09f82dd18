/*
 * Checks the permission catalogue: thirteen manifests, iterated in byte order of their keys. Each
 * manifest has a "default" group and, for every command, one allow- and one deny- permission
 * naming that command alone. kShapes gives the expected per-key command counts, default-set sizes
 * and first and last permission ids, and it is walked in step with the table. Other tests fix
 * particular spellings and orders, the "core" manifest's references to other default sets, the
 * insert helpers handing back what they replace, and that two builds compare equal.
 */
#include "permissions/permission_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace stashwell::context {
namespace {

// Drops everything up to the first '-' and turns the remaining '-' into '_', so
// "allow-set-as-help-menu-for-nsapp" becomes "set_as_help_menu_for_nsapp". With no '-', npos + 1
// wraps to 0 and the whole id is kept.
std::string command_of(const std::string& id) {
  std::string c = id.substr(id.find('-') + 1);
  std::replace(c.begin(), c.end(), '-', '_');
  return c;
}

// One expected row per manifest key, in table order. commands counts the commands, and members is
// the size of the default group.
struct ManifestShape {
  const char* key;
  std::size_t commands;
  std::size_t members;
  const char* first_permission;  // "" when there is none
  const char* last_permission;
};

// Key order, command counts and default-set sizes as the catalogue lists them.
const ManifestShape kShapes[] = {
    {"core", 0, 9, "", ""},
    {"core:app", 15, 8, "allow-app-hide", "deny-version"},
    {"core:event", 4, 4, "allow-emit", "deny-unlisten"},
    {"core:image", 5, 5, "allow-from-bytes", "deny-size"},
    {"core:menu", 22, 22, "allow-append", "deny-text"},
    {"core:path", 8, 8, "allow-basename", "deny-resolve-directory"},
    {"core:resources", 1, 1, "allow-close", "deny-close"},
    {"core:tray", 12, 12, "allow-get-by-id", "deny-set-visible"},
    {"core:webview", 18, 4, "allow-clear-all-browsing-data", "deny-webview-size"},
    {"core:window", 78, 28, "allow-activity-name", "deny-unminimize"},
    {"deep-link", 4, 1, "allow-get-current", "deny-unregister"},
    {"log", 1, 1, "allow-log", "deny-log"},
    {"window-state", 3, 3, "allow-filename", "deny-save-window-state"},
};

TEST(PermissionCatalogue, WalksTheWholeTable) {
  const PermissionManifestTable table = build_permission_catalogue();
  // The size check must pass first, because the loop below advances through kShapes once per table
  // entry without bounds checks.
  ASSERT_EQ(table.size(), std::size(kShapes));

  std::size_t commands = 0, permissions = 0, members = 0;
  std::set<std::string> distinct;
  auto shape = std::begin(kShapes);
  for (const auto& [key, manifest] : table) {
    SCOPED_TRACE(key);
    ASSERT_EQ(key, shape->key);  // iteration order is byte order
    ASSERT_TRUE(manifest.default_group.has_value());
    EXPECT_EQ(manifest.default_group->identifier, "default");
    EXPECT_EQ(manifest.default_group->description, "");
    EXPECT_EQ(manifest.default_group->members.size(), shape->members);
    EXPECT_FALSE(manifest.global_scope_schema.has_value());
    EXPECT_TRUE(manifest.groups.empty());
    // Two permissions per command: one allow- and one deny-.
    EXPECT_EQ(manifest.permissions.size(), 2 * shape->commands);
    if (!manifest.permissions.empty()) {
      // The permissions map is ordered by id, so begin and rbegin are the lexicographically first
      // and last ids. Every "allow-" id sorts before every "deny-" id because 'a' < 'd'.
      EXPECT_EQ(manifest.permissions.begin()->first, shape->first_permission);
      EXPECT_EQ(manifest.permissions.rbegin()->first, shape->last_permission);
    }

    // All "allow-" first, then all "deny-", each naming exactly one command, with the
    // same command order in both halves.
    std::vector<std::string> allowed, denied;
    for (const auto& [id, p] : manifest.permissions) {
      SCOPED_TRACE(id);
      EXPECT_EQ(p.identifier, id);
      EXPECT_FALSE(p.description.has_value());
      EXPECT_FALSE(p.allow_scope.has_value());
      EXPECT_FALSE(p.deny_scope.has_value());
      EXPECT_FALSE(p.platforms.has_value());
      EXPECT_EQ(p.version, 0u);
      const bool allow = id.rfind("allow-", 0) == 0;
      ASSERT_TRUE(allow || id.rfind("deny-", 0) == 0);
      // Once any deny- id has been seen, an allow- id may not appear, which checks that the two
      // halves are not interleaved.
      EXPECT_TRUE(allow ? denied.empty() : true) << "allow after deny";
      const auto& named = allow ? p.allowed_commands : p.denied_commands;
      EXPECT_TRUE((allow ? p.denied_commands : p.allowed_commands).empty());
      ASSERT_EQ(named.size(), 1u);
      // The single command named must equal the id with its prefix removed.
      EXPECT_EQ(named[0], command_of(id));
      (allow ? allowed : denied).push_back(named[0]);
      // Counts distinct command names across all manifests. Some names repeat across manifests,
      // for example "new" in image, menu and tray, so 171 commands give 163 distinct names.
      if (allow) distinct.insert(named[0]);
    }
    // Both halves must name the same commands in the same order, and that order must be sorted.
    EXPECT_EQ(allowed, denied);
    EXPECT_TRUE(std::is_sorted(allowed.begin(), allowed.end()));

    for (const std::string& m : manifest.default_group->members) {
      // Each member of "core" must look like "<key>:default" for a key that exists in the table. 8
      // is the length of ":default", and requiring more than 8 characters keeps the key part
      // non-empty.
      if (key == "core") {
        // A reference to another manifest's default set.
        ASSERT_GT(m.size(), 8u);
        EXPECT_EQ(m.substr(m.size() - 8), ":default");
        EXPECT_TRUE(table.count(m.substr(0, m.size() - 8))) << m;
      } else {
        // Every other default member must be an allow- id defined in the same manifest.
        EXPECT_EQ(m.rfind("allow-", 0), 0u) << m;
        EXPECT_TRUE(manifest.permissions.count(m)) << m;
      }
    }
    commands += shape->commands;
    permissions += manifest.permissions.size();
    members += manifest.default_group->members.size();
    ++shape;
  }
  // 171 is the sum of the command counts in kShapes, 342 = 2 × 171, and 106 is the sum of the
  // default-set sizes.
  EXPECT_EQ(commands, 171u);
  EXPECT_EQ(permissions, 342u);
  EXPECT_EQ(members, 106u);
  EXPECT_EQ(distinct.size(), 163u);
}

TEST(PermissionCatalogue, SpellingsAndOrders) {
  const PermissionManifestTable table = build_permission_catalogue();
  // Returns a manifest's permission ids in map order.
  auto ids = [&](const char* key) {
    std::vector<std::string> v;
    for (const auto& entry : table.at(key).permissions) v.push_back(entry.first);
    return v;
  };
  // True only when both ids are present and a comes first; a missing id gives false rather than
  // failing.
  auto before = [](const std::vector<std::string>& v, const char* a, const char* b) {
    auto ia = std::find(v.begin(), v.end(), a), ib = std::find(v.begin(), v.end(), b);
    return ia != v.end() && ib != v.end() && ia < ib;
  };

  // Default members keep the order they are listed in, not sorted order, as this list and the
  // checks at the end show.
  EXPECT_EQ(table.at("core").default_group->members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_TRUE(table.at("core").permissions.empty());

  const auto menu = ids("core:menu"), tray = ids("core:tray"), webview = ids("core:webview");
  // Byte order at the first difference: '-' < 's' here, a prefix sorts before its extensions, 'a'
  // < 'w', and 'i' < 'm'.
  EXPECT_TRUE(before(menu, "allow-set-as-window-menu", "allow-set-as-windows-menu-for-nsapp"));
  EXPECT_TRUE(before(tray, "allow-set-icon", "allow-set-icon-as-template"));
  EXPECT_TRUE(before(tray, "allow-set-icon-as-template", "allow-set-icon-with-as-template"));
  EXPECT_TRUE(before(tray, "allow-set-icon-with-as-template", "allow-set-menu"));
  EXPECT_TRUE(before(webview, "allow-create-webview", "allow-create-webview-window"));

  const auto& app = table.at("core:app").permissions;
  // An allow- entry fills only allowed_commands, and its deny- partner fills only denied_commands.
  EXPECT_EQ(app.at("allow-orlam-version").allowed_commands, std::vector<std::string>{"orlam_version"});
  EXPECT_TRUE(app.at("allow-orlam-version").denied_commands.empty());
  EXPECT_TRUE(app.at("deny-orlam-version").allowed_commands.empty());
  EXPECT_EQ(app.at("deny-orlam-version").denied_commands, std::vector<std::string>{"orlam_version"});
  EXPECT_EQ(table.at("core:menu").permissions.at("allow-set-as-help-menu-for-nsapp").allowed_commands,
            std::vector<std::string>{"set_as_help_menu_for_nsapp"});

  for (const char* key : {"core:image", "core:menu", "core:tray"}) {
    EXPECT_TRUE(table.at(key).permissions.count("allow-new")) << key;
    EXPECT_TRUE(table.at(key).permissions.count("deny-new")) << key;
  }
  EXPECT_EQ(table.at("log").default_group->members, std::vector<std::string>{"allow-log"});
  // This entry is last and the path entry below is first even though neither is alphabetically so,
  // which shows the members are not sorted.
  EXPECT_EQ(table.at("core:window").default_group->members.back(), "allow-internal-toggle-maximize");
  EXPECT_EQ(table.at("core:path").default_group->members.front(), "allow-resolve-directory");
}

TEST(PermissionCatalogue, InsertionsHandBackWhatTheyReplace) {
  PermissionManifest manifest;
  PermissionDefinition first, second;
  first.identifier = second.identifier = "allow-x";
  first.allowed_commands = {"x"};
  second.denied_commands = {"x"};
  // Permissions are keyed by identifier. A second insert with the same id replaces the first and
  // returns it, here one that allowed "x" instead of denying it.
  EXPECT_FALSE(insert_permission(manifest, first).has_value());
  const auto replaced = insert_permission(manifest, second);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(*replaced, first);
  EXPECT_EQ(manifest.permissions.at("allow-x"), second);

  PermissionManifestTable table;
  // Manifests follow the same rule: the replaced manifest is returned, and the table keeps the new
  // empty one.
  EXPECT_FALSE(insert_manifest(table, "k", manifest).has_value());
  const auto old = insert_manifest(table, "k", PermissionManifest{});
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(*old, manifest);
  EXPECT_TRUE(table.at("k").permissions.empty());
}

TEST(PermissionCatalogue, EveryStartBuildsTheSameTable) {
  // Two independent builds must compare equal, so the catalogue does not depend on anything that
  // varies between runs.
  EXPECT_EQ(build_permission_catalogue(), build_permission_catalogue());
}

}  // namespace
}  // namespace stashwell::context
