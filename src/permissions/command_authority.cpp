/*
 * Builds the run-time command authority and answers lookups against it. build_command_authority
 * moves the resolved tables into one record and gives each command scope an empty StateStore.
 * classify_request_origin turns the page address into a local or remote origin.
 * resolve_command_access matches that origin, and the window and webview labels, against the
 * command's denied and then allowed grants. LockedAuthority::lookup runs that resolution and reads
 * the manifest flag under the shell's mutex, while StateStore guards its type-keyed values with a
 * mutex of its own.
 */
#include "permissions/command_authority.h"

#include <utility>

namespace stashwell::context {

// Only the source is locked, because the object under construction cannot yet be reached by
// another thread.
StateStore::StateStore(StateStore&& other) noexcept {
  std::lock_guard lock(other.mutex_);
  values_ = std::move(other.values_);
}

StateStore& StateStore::operator=(StateStore&& other) noexcept {
  // The self-check comes first because locking the same std::mutex twice is undefined. scoped_lock
  // then takes both locks without deadlocking against a move that runs the other way.
  if (this != &other) {
    std::scoped_lock lock(mutex_, other.mutex_);
    values_ = std::move(other.values_);
  }
  return *this;
}

bool StateStore::empty() const {
  std::lock_guard lock(mutex_);
  return values_.empty();
}

std::shared_ptr<const void> StateStore::get_erased(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(type);
  // An absent type yields a null pointer, which get<T> passes on as an empty shared_ptr.
  return it == values_.end() ? nullptr : it->second;
}

void StateStore::put_erased(std::type_index type, std::shared_ptr<const void> value) {
  std::lock_guard lock(mutex_);
  // A second put for the same type replaces the earlier value.
  values_.insert_or_assign(type, std::move(value));
}

CommandAuthority build_command_authority(PermissionManifestTable manifests, ResolvedAccessTables tables) {
  // One new, empty store per command scope, in ascending scope id (the map's order).
  std::map<std::uint64_t, StateStore> command_cache;
  for (const auto& entry : tables.command_scopes) command_cache.try_emplace(entry.first);

  // The global scope cache is left as a default, empty store.
  CommandAuthority authority;
  authority.manifests = std::move(manifests);
  authority.allowed = std::move(tables.allowed);
  authority.denied = std::move(tables.denied);
  authority.scopes.command_scopes = std::move(tables.command_scopes);
  authority.scopes.global_scopes = std::move(tables.global_scopes);
  authority.scopes.command_scope_cache = std::move(command_cache);
  authority.has_app_manifest = tables.has_app_manifest;
  return authority;
}

namespace {

// "<protocol>.localhost" for one of the registered custom protocols.
bool is_custom_protocol_host(std::string_view host, std::span<const std::string_view> protocols) {
  constexpr std::string_view suffix = ".localhost";
  // The host must be strictly longer than the suffix, so ".localhost" alone is refused. For
  // "app.localhost" the name is app, which must equal one of the protocols exactly.
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  for (std::string_view p : protocols) {
    if (p == name) return true;
  }
  return false;
}

}  // namespace

RequestOrigin classify_request_origin(std::string_view page_url, std::string_view local_scheme,
                                      std::string_view local_host, std::span<const std::string_view> custom_protocols) {
  std::optional<url::Url> page = url::parse(page_url);
  // Scheme and host as the parser leaves them (scheme lower case; a special scheme's
  // host lower case too), so "STASHWELL-APP://localhost/" is local as well.
  if (page && page->scheme == local_scheme && page->host &&
      (*page->host == local_host || is_custom_protocol_host(*page->host, custom_protocols))) {
    return LocalRequest{};
  }
  // An address that fails to parse still counts as remote, with an empty page that no remote
  // pattern matches.
  return RemoteRequest{std::move(page)};
}

namespace {

// The request's side of the origin test; a remote page's components are put together
// at the first remote grant and reused for the others of the key.
class RequestSide {
 public:
  // page_ points into the origin variant, so the origin must outlive this object.
  explicit RequestSide(const RequestOrigin& origin)
      : local_(std::holds_alternative<LocalRequest>(origin)),
        page_(local_ ? nullptr : (std::get<RemoteRequest>(origin).page ? &*std::get<RemoteRequest>(origin).page
                                                                       : nullptr)) {}

  bool origin_applies(const ExecutionOrigin& grant_origin) {
    const RemoteOriginPattern* pattern = remote_pattern(grant_origin);
    // A grant without a remote pattern is a local grant and applies only to local requests.
    if (!pattern) return local_;
    if (!page_) return false;  // local content, or an address that did not parse
    // Components are built at most once per request, however many grants are tested.
    if (!components_) components_.emplace(*page_);
    return remote_origin_matches(*pattern, *components_);
  }

 private:
  bool local_;
  const url::Url* page_;
  std::optional<PageComponents> components_;
};

bool any_matches(const std::vector<WindowPattern>& patterns, std::string_view label) {
  for (const WindowPattern& p : patterns) {
    if (window_pattern_matches(p, label)) return true;
  }
  return false;
}

bool labels_apply(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label) {
  // A grant applies when any of its webview patterns matches the webview label or any of its
  // window patterns matches the window label. An empty pattern list matches nothing.
  return any_matches(grant.webview_patterns, webview_label) || any_matches(grant.window_patterns, window_label);
}

// One search by the whole text, byte for byte.
const std::vector<CommandGrant>* find_grants(const CommandGrantTable& table, std::string_view command) {
  auto it = table.find(command);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<std::vector<CommandGrant>> resolve_command_access(const CommandAuthority& authority,
                                                                std::string_view command,
                                                                std::string_view window_label,
                                                                std::string_view webview_label,
                                                                const RequestOrigin& origin) {
  RequestSide request(origin);
  // Denied entries are tested by origin alone, without labels. One applying entry refuses the
  // command whatever the allowed table holds.
  if (const auto* denied = find_grants(authority.denied, command)) {
    for (const CommandGrant& grant : *denied) {
      if (request.origin_applies(grant.origin)) return std::nullopt;
    }
  }
  const auto* allowed = find_grants(authority.allowed, command);
  if (!allowed) return std::nullopt;

  std::optional<std::vector<CommandGrant>> selected;
  for (const CommandGrant& grant : *allowed) {
    if (!request.origin_applies(grant.origin) || !labels_apply(grant, window_label, webview_label)) continue;
    // The result is created only at the first applying grant. A command whose allowed grants all
    // miss therefore returns nothing, the same as one that is not allowed.
    if (!selected) selected.emplace().reserve(allowed->size());
    selected->push_back(grant);
  }
  return selected;
}

LockedAuthority::Lookup LockedAuthority::lookup(std::string_view command, std::string_view window_label,
                                                std::string_view webview_label,
                                                const RequestOrigin& origin) const {
  // The lock stays held while the grants are copied out, so the returned Lookup keeps no reference
  // into the authority.
  std::lock_guard lock(*mutex_);
  Lookup result;
  result.grants = resolve_command_access(*authority_, command, window_label, webview_label, origin);
  result.has_app_manifest = authority_->has_app_manifest;
  return result;
}

}  // namespace stashwell::context
