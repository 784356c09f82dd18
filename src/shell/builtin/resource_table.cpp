#include "shell/builtin/resource_table.h"

namespace stashwell::shell::builtin {

ResourceId ResourceTable::add_erased(std::shared_ptr<const void> value, const std::type_info& type) {
  std::lock_guard lock(mutex_);
  const ResourceId id = next_++;
  entries_.emplace(id, Entry{std::move(value), &type});
  return id;
}

std::shared_ptr<const void> ResourceTable::get_erased(ResourceId id, const std::type_info& type) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || *it->second.type != type) return nullptr;
  return it->second.value;
}

bool ResourceTable::close(ResourceId id) {
  std::shared_ptr<const void> released;  // released after the lock
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  released = std::move(it->second.value);
  entries_.erase(it);
  return true;
}

std::shared_ptr<ResourceTable> resource_table(ShellApp& app) {
  // The "resources" plug-in's set-up makes the table before any command can run.
  if (auto t = app.state<ResourceTable>()) return t;
  auto t = std::make_shared<ResourceTable>();
  app.manage(t);
  return t;
}

}  // namespace stashwell::shell::builtin
