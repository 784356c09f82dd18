// The permission catalogue: for every plug-in, one "allow-" and one "deny-" permission
// per command and the plug-in's default set. Built from constant data at every start
// and carried, unchanged, by the command authority.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace stashwell::context {

// The platforms a permission may be limited to; one byte each.
enum class PermissionPlatform : std::uint8_t { Linux, MacOs, Windows, Android, Ios };

// A named set of permissions. A member is a permission identifier of the same manifest
// or a reference "<manifest key>:<set identifier>" to a set of another manifest.
struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // stored order is significant

  bool operator==(const PermissionGroup&) const = default;
};

struct PermissionDefinition {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::string> description;
  std::optional<std::vector<nlohmann::json>> allow_scope;
  std::optional<std::vector<nlohmann::json>> deny_scope;
  std::optional<std::vector<PermissionPlatform>> platforms;
  std::uint64_t version = 0;  // 0: no version

  bool operator==(const PermissionDefinition&) const = default;
};

// Maps keyed by text compare bytes as unsigned char (std::char_traits<char>), a prefix
// sorting first, and iterate in that order.
using PermissionMap = std::map<std::string, PermissionDefinition>;
using PermissionGroupMap = std::map<std::string, PermissionGroup>;

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::optional<nlohmann::json> global_scope_schema;
  PermissionMap permissions;
  PermissionGroupMap groups;

  bool operator==(const PermissionManifest&) const = default;
};

using PermissionManifestTable = std::map<std::string, PermissionManifest>;

// Stores `manifest` under `key` and hands back what was stored under an equal key. An
// existing key keeps its stored text; only the value is replaced.
std::optional<PermissionManifest> insert_manifest(PermissionManifestTable& table, std::string key,
                                                  PermissionManifest manifest);

// The same for a permission, keyed by its identifier.
std::optional<PermissionDefinition> insert_permission(PermissionManifest& manifest,
                                                      PermissionDefinition permission);

// The application's catalogue: 13 manifests, 171 commands, 342 permissions.
PermissionManifestTable build_permission_catalogue();

}  // namespace stashwell::context
