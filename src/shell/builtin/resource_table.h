// Resources that page script holds by number (images made by "plugin:image|new", ...),
// kept as a managed state of the application. "plugin:resources|close" releases one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

#include "shell/shell.h"

namespace stashwell::shell::builtin {

using ResourceId = std::uint32_t;

class ResourceTable {
 public:
  template <class T>
  std::shared_ptr<const T> get(ResourceId id) const {
    return std::static_pointer_cast<const T>(get_erased(id, typeid(T)));
  }

  // False when no resource has that id.
  bool close(ResourceId id);

  // Adds a resource and returns its new id (ids are never reused within a run).
  template <class T>
  ResourceId add(std::shared_ptr<const T> resource) {
    return add_erased(std::move(resource), typeid(T));
  }

 private:
  struct Entry {
    std::shared_ptr<const void> value;
    const std::type_info* type;
  };
  ResourceId add_erased(std::shared_ptr<const void> value, const std::type_info& type);
  std::shared_ptr<const void> get_erased(ResourceId id, const std::type_info& type) const;

  mutable std::mutex mutex_;
  ResourceId next_ = 1;
  std::unordered_map<ResourceId, Entry> entries_;
};

// The application's table, made on first use.
std::shared_ptr<ResourceTable> resource_table(ShellApp& app);

}  // namespace stashwell::shell::builtin
