/*
 * Keeps each document's resources in a table that page_documents holds per document. All access
 * goes through its with<ResourceTable> call, which passes the calling document's table to a
 * callback. Entries store values with their type erased, together with their type_info, so that
 * the templates in the header can check the type on lookup. add_resource enforces a limit on the
 * number of entries and on total bytes, and close_resource gives both back.
 */
#include "shell/builtin/resource_table.h"

#include "shell/page_documents.h"

namespace stashwell::shell::builtin {

namespace {

// One document's resources.
struct ResourceTable {
  struct Entry {
    std::shared_ptr<const void> value;
    // The type the resource was added as; find_resource compares it with the requested type before
    // returning the value.
    const std::type_info* type;
    std::size_t bytes;
  };
  std::unordered_map<ResourceId, Entry> entries;
  // The sum of the entries' declared sizes, kept in step by add_resource and close_resource.
  std::size_t bytes = 0;
  // Ids count up from 1 and are not taken back on close.
  ResourceId next = 1;
};

}  // namespace

namespace detail {

std::shared_ptr<const void> find_resource(ShellApp& app, const InvokeRequest& request, ResourceId id,
                                          const std::type_info& type) {
  auto found = page_documents(app).with<ResourceTable>(document_of(request), [&](ResourceTable& t) {
    auto it = t.entries.find(id);
    // A wrong type answers null, just as an unknown id does, so a caller cannot read a resource as
    // a different type.
    return it == t.entries.end() || *it->second.type != type ? nullptr : it->second.value;
  });
  // An empty result from with gives null as well.
  return found ? *found : nullptr;
}

Result<ResourceId> add_resource(ShellApp& app, const InvokeRequest& request, std::shared_ptr<const void> resource,
                                const std::type_info& type, std::size_t bytes) {
  auto added = page_documents(app).with<ResourceTable>(document_of(request), [&](ResourceTable& t) -> Result<ResourceId> {
    if (t.entries.size() >= MAX_RESOURCES_PER_DOCUMENT) {
      return Error{"this page holds " + std::to_string(MAX_RESOURCES_PER_DOCUMENT) +
                   " resources already, the most a page may hold"};
    }
    // Written as a subtraction because t.bytes never exceeds the limit, so it cannot overflow;
    // with 60 MiB held, a 5 MiB image is refused, since only 4 MiB remain.
    if (bytes > MAX_RESOURCE_BYTES_PER_DOCUMENT - t.bytes) {
      return Error{"this page's resources would hold more than " + std::to_string(MAX_RESOURCE_BYTES_PER_DOCUMENT) +
                   " bytes, the most a page's may hold"};
    }
    const ResourceId id = t.next++;
    // Ids run out only after 2^32 resources of one page; one still held keeps its own.
    if (!t.entries.emplace(id, ResourceTable::Entry{std::move(resource), &type, bytes}).second) {
      return Error{"this page has used up its resource ids"};
    }
    t.bytes += bytes;
    return id;
  });
  // with gives no result when the document has no table to use.
  if (!added) return Error{"its page is gone"};
  return std::move(*added);
}

}  // namespace detail

bool close_resource(ShellApp& app, const InvokeRequest& request, ResourceId id) {
  std::shared_ptr<const void> released;  // let go after the store's lock
  auto closed = page_documents(app).with<ResourceTable>(document_of(request), [&](ResourceTable& t) {
    auto it = t.entries.find(id);
    if (it == t.entries.end()) return false;
    released = std::move(it->second.value);
    // Gives the entry's bytes back to the document's budget, so later additions can use them.
    t.bytes -= it->second.bytes;
    t.entries.erase(it);
    return true;
  });
  // A document that is gone counts as having no such resource.
  return closed.value_or(false);
}

}  // namespace stashwell::shell::builtin
