// A plain model of the admission rule, written from the rules alone (not from the
// authority's code), for differential tests and the fuzz target: which grant of a key's
// list applies to a request, and what page script is answered.
#pragma once

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_config.h"
#include "lib/url/url.h"
#include "lib/utf8/utf8.h"
#include "permissions/permission_catalogue.h"

namespace stashwell::testing {

// The granted keys, resolved from the catalogue's default sets ("core", "deep-link",
// "window-state") the way a set is resolved: permission members give their allowed
// commands, references give the commands of the set they name.
inline std::set<std::string> resolve_granted_keys(const context::PermissionManifestTable& table) {
  std::set<std::string> keys;
  auto add_set = [&](const std::string& manifest_key, const auto& self) -> void {
    const auto& manifest = table.at(manifest_key);
    for (const std::string& member : manifest.default_group->members) {
      auto p = manifest.permissions.find(member);
      if (p == manifest.permissions.end()) {
        self(member.substr(0, member.rfind(':')), self);  // "core:path:default"
        continue;
      }
      const std::string plugin =
          manifest_key.rfind("core:", 0) == 0 ? manifest_key.substr(5) : manifest_key;
      for (const std::string& c : p->second.allowed_commands) keys.insert("plugin:" + plugin + "|" + c);
    }
  };
  for (const char* root : {"core", "deep-link", "window-state"}) add_set(root, add_set);
  return keys;
}

// The shell's own content: its scheme with the host "localhost", or with the host made
// of its one registered protocol and ".localhost".
inline bool model_is_local(std::string_view page) {
  auto u = url::parse(page);
  return u && u->scheme == "stashwell-app" && u->host &&
         (*u->host == "localhost" || *u->host == "stashwell-app.localhost");
}

inline std::string www_host() {
  std::string_view o = SERVICE_ORIGIN;
  o.remove_prefix(o.find("://") + 3);
  return std::string(o.substr(0, o.find_first_of(":/")));
}

// Index in the standard list (1..5) of the remote grant a page matches, or nothing.
inline std::optional<int> model_remote_index(std::string_view page) {
  auto u = url::parse(page);
  if (!u || u->scheme != "https" || !u->host || u->port) return std::nullopt;
  const std::string& h = *u->host;
  auto ends_dot = [&](std::string_view d) {
    return h.size() > d.size() && h.compare(h.size() - d.size(), d.size(), d) == 0 &&
           h[h.size() - d.size() - 1] == '.';
  };
  if (h == www_host()) return 1;
  if (h == SERVICE_DOMAIN) return 2;
  if (ends_dot(SUPABASE_DOMAIN)) return 3;
  if (h == POLAR_DOMAIN) return 4;
  if (ends_dot(POLAR_DOMAIN)) return 5;
  return std::nullopt;
}

// Indices (0 = local) of the grants that apply; empty when the command is refused.
inline std::vector<int> model_grants(const std::set<std::string>& keys, std::string_view command,
                                     std::string_view page, std::string_view window_label) {
  if (!keys.count(std::string(command)) || window_label != "main") return {};
  if (model_is_local(page)) return {0};
  if (std::string_view(command).rfind("plugin:window-state|", 0) == 0) return {};
  if (auto i = model_remote_index(page)) return {*i};
  return {};
}

// A command text as refusals show it: as it is when it is UTF-8 without NULs; else each
// NUL as \u0000, each surrogate's three bytes as \uXXXX and each other stray byte as \xNN.
inline std::string model_visible(const std::string& command) {
  bool plain = true;
  for (std::size_t i = 0; i < command.size() && plain;) {
    const auto d = utf8::decode(command, i);
    plain = d.valid && command[i] != '\0';
    i += d.length;
  }
  if (plain) return command;
  std::string out;
  char buf[8];
  for (std::size_t i = 0; i < command.size();) {
    const auto d = utf8::decode(command, i);
    const auto b0 = static_cast<unsigned char>(command[i]);
    if (d.valid && b0 != 0) {
      out += command.substr(i, d.length);
      i += d.length;
    } else if (b0 == 0) {
      out += "\\u0000";
      ++i;
    } else if (d.length == 3 && b0 == 0xED && static_cast<unsigned char>(command[i + 1]) >= 0xA0) {
      const unsigned unit = 0xD000u | (static_cast<unsigned char>(command[i + 1]) & 0x3Fu) << 6 |
                            (static_cast<unsigned char>(command[i + 2]) & 0x3Fu);
      std::snprintf(buf, sizeof buf, "\\u%04x", unit);
      out += buf;
      i += 3;
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02x", b0);
      out += buf;
      ++i;
    }
  }
  return out;
}

// What page script is answered for a request that carries the right key, with the
// installed plug-ins given; nothing when the answer is the plug-in's own.
inline std::optional<std::string> model_refusal(const std::set<std::string>& keys,
                                                const std::set<std::string>& installed,
                                                const std::string& command, std::string_view page,
                                                std::string_view window_label) {
  const bool plugin = command.rfind("plugin:", 0) == 0;
  const bool local = model_is_local(page);
  const bool admitted = !model_grants(keys, command, page, window_label).empty() ||
                        command == "plugin:__channel__|fetch" || (!plugin && local);
  if (!admitted) return "Command " + model_visible(command) + " not allowed by ACL";
  if (!plugin) return "Command " + model_visible(command) + " not found";
  const std::string rest = command.substr(7);
  const std::string name = rest.substr(0, rest.find('|'));
  if (!installed.count(name)) return "plugin " + name + " not found";
  return std::nullopt;
}

}  // namespace stashwell::testing
