// Resources that page script holds by number (images made by "plugin:image|new", ...).
// Each document has a table of its own (page_documents.h): an id means something only to
// the document it was given to, and the table goes with the document.
// "plugin:resources|close" releases one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <unordered_map>

#include "shell/shell.h"

namespace stashwell::shell::builtin {

using ResourceId = std::uint32_t;

// The most one document may hold: far beyond an honest page's icons, and what a page
// could otherwise pile up in the program.
inline constexpr std::size_t MAX_RESOURCES_PER_DOCUMENT = 1024;
inline constexpr std::size_t MAX_RESOURCE_BYTES_PER_DOCUMENT = 64 * 1024 * 1024;

// The calling document's resource of that id and type; null when it has none.
template <class T>
std::shared_ptr<const T> find_resource(ShellApp& app, const InvokeRequest& request, ResourceId id);

// Adds a resource of `bytes` bytes to the calling document's table and gives its new id
// (ids are not reused within the document); over a bound nothing is added.
template <class T>
Result<ResourceId> add_resource(ShellApp& app, const InvokeRequest& request, std::shared_ptr<const T> resource,
                                std::size_t bytes);

// False when the calling document has no resource of that id.
bool close_resource(ShellApp& app, const InvokeRequest& request, ResourceId id);

namespace detail {
std::shared_ptr<const void> find_resource(ShellApp& app, const InvokeRequest& request, ResourceId id,
                                          const std::type_info& type);
Result<ResourceId> add_resource(ShellApp& app, const InvokeRequest& request, std::shared_ptr<const void> resource,
                                const std::type_info& type, std::size_t bytes);
}  // namespace detail

template <class T>
std::shared_ptr<const T> find_resource(ShellApp& app, const InvokeRequest& request, ResourceId id) {
  return std::static_pointer_cast<const T>(detail::find_resource(app, request, id, typeid(T)));
}

template <class T>
Result<ResourceId> add_resource(ShellApp& app, const InvokeRequest& request, std::shared_ptr<const T> resource,
                                std::size_t bytes) {
  return detail::add_resource(app, request, std::move(resource), typeid(T), bytes);
}

}  // namespace stashwell::shell::builtin
