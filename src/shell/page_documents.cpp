#include "shell/page_documents.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "shell/app_core.h"
#include "shell/command_channel.h"

namespace stashwell::shell {

PageDocuments::Parts PageDocuments::set_current(std::string_view window, std::uint64_t document) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) it = windows_.emplace(std::string(window), Window{}).first;
  if (it->second.document == document) return {};
  it->second.document = document;
  return std::exchange(it->second.parts, {});
}

PageDocuments::Parts PageDocuments::close_window(std::string_view window) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return {};
  Parts parts = std::move(it->second.parts);
  windows_.erase(it);
  return parts;
}

PageDocuments::Parts* PageDocuments::current(const DocumentKey& key) {
  if (key.document == 0) return nullptr;
  auto it = windows_.find(key.window);
  if (it == windows_.end() || it->second.document != key.document) return nullptr;
  return &it->second.parts;
}

PageDocuments& page_documents(const ShellHandle& app) { return core_of(app).documents; }

void release_document_parts(const ShellHandle& app, PageDocuments::Parts parts) {
  if (parts.empty()) return;
  // Dropped unrun once the pool has stopped: the parts then go with the task, here.
  spawn_worker_task(app, [parts = std::move(parts)]() mutable {
    parts = {};
#if defined(__GLIBC__)
    // The allocator keeps freed pages for the process; a gone page's are of no use to it.
    malloc_trim(0);
#endif
  });
}

void return_large_blocks_when_freed() {
#if defined(__GLIBC__)
  // A fixed threshold also keeps the one for trimming each heap's top at its default.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

}  // namespace stashwell::shell
