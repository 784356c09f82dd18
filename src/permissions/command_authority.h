// The command authority: the run-time record of which page-script commands are
// admitted, made once from the catalogue and the resolved grant tables, and the lookup
// that the shell runs for every request.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/url/url.h"
#include "permissions/command_grants.h"
#include "permissions/permission_catalogue.h"

namespace stashwell::context {

// What a scope allows and denies (values are the plug-in's own).
struct CommandScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

using CommandScopeTable = std::map<std::uint64_t, CommandScope>;
using GlobalScopeTable = std::map<std::string, CommandScope>;

struct ResolvedAccessTables {
  CommandGrantTable allowed;
  CommandGrantTable denied;
  CommandScopeTable command_scopes;
  GlobalScopeTable global_scopes;
  // When set, the application's own commands are checked also from local content.
  bool has_app_manifest = false;
};

// A cache of resolved scope values, one value per type, behind a lock of its own.
class StateStore {
 public:
  StateStore() = default;
  StateStore(StateStore&& other) noexcept;
  StateStore& operator=(StateStore&& other) noexcept;

  template <class T>
  std::shared_ptr<const T> get() const {
    return std::static_pointer_cast<const T>(get_erased(std::type_index(typeid(T))));
  }
  template <class T>
  void put(std::shared_ptr<const T> value) {
    put_erased(std::type_index(typeid(T)), std::move(value));
  }
  bool empty() const;

 private:
  std::shared_ptr<const void> get_erased(std::type_index type) const;
  void put_erased(std::type_index type, std::shared_ptr<const void> value);

  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<const void>> values_;
};

struct ScopeRegistry {
  CommandScopeTable command_scopes;
  GlobalScopeTable global_scopes;
  std::map<std::uint64_t, StateStore> command_scope_cache;
  StateStore global_scope_cache;
};

// A plain record; the shell keeps it behind one lock for the life of the process.
struct CommandAuthority {
  PermissionManifestTable manifests;
  CommandGrantTable allowed;
  CommandGrantTable denied;
  ScopeRegistry scopes;
  bool has_app_manifest = false;
};

CommandAuthority build_command_authority(PermissionManifestTable manifests, ResolvedAccessTables tables);

// Where a request comes from: the shell's own local content, or a remote page.
struct LocalRequest {};
struct RemoteRequest {
  // The sending page's parsed address; nothing when the address the backend reported
  // does not parse, which no pattern matches.
  std::optional<url::Url> page;
};
using RequestOrigin = std::variant<LocalRequest, RemoteRequest>;

// Local when the page is served by the shell itself: the local content origin's scheme
// with its host, or with a host "<name>.localhost" where <name> is one of the custom
// protocols registered with the shell. Remote, with the page's parsed address, otherwise.
RequestOrigin classify_request_origin(std::string_view page_url, std::string_view local_scheme,
                                      std::string_view local_host,
                                      std::span<const std::string_view> custom_protocols = {});

// The grants of `command` that apply to this request, as copies in list order; nothing
// when the command is not allowed. A denied entry whose origin applies refuses first.
std::optional<std::vector<CommandGrant>> resolve_command_access(const CommandAuthority& authority,
                                                                std::string_view command,
                                                                std::string_view window_label,
                                                                std::string_view webview_label,
                                                                const RequestOrigin& origin);

// The authority together with the one lock the shell keeps it under (a view of both).
// The lock is held only for the lookup and the flag read; nothing is dispatched under it.
class LockedAuthority {
 public:
  LockedAuthority(std::mutex& mutex, const CommandAuthority& authority) : mutex_(&mutex), authority_(&authority) {}

  struct Lookup {
    std::optional<std::vector<CommandGrant>> grants;
    bool has_app_manifest = false;
  };
  Lookup lookup(std::string_view command, std::string_view window_label, std::string_view webview_label,
                const RequestOrigin& origin) const;

 private:
  std::mutex* mutex_;
  const CommandAuthority* authority_;
};

}  // namespace stashwell::context
