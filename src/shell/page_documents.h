// What the pages' documents have made through their commands (event listeners, images,
// ...), held for each window's current document and released with it.
//
// A window's web view shows one document at a time, named by the id that its web view
// announced. Whatever a command makes for a page belongs to the document that sent the
// command: it is reachable only from that document and goes when the window's page moves
// on to another document (navigation, reload, web-process end) or the window closes. A
// command of a document that is already gone makes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace stashwell::shell {

// One document of one window.
struct DocumentKey {
  std::string_view window;
  std::uint64_t document = 0;
};

// The document that sent a command.
inline DocumentKey document_of(const InvokeRequest& request) { return {request.window_label, request.document}; }

class PageDocuments {
 public:
  // What one document holds: one part of each kind that its commands asked for.
  class Parts {
   public:
    template <class T>
    T& get() {
      auto& slot = parts_[std::type_index(typeid(T))];
      if (!slot) slot = std::make_shared<T>();
      return *static_cast<T*>(slot.get());
    }
    template <class T>
    const T* find() const {
      auto it = parts_.find(std::type_index(typeid(T)));
      return it == parts_.end() ? nullptr : static_cast<const T*>(it->second.get());
    }
    bool empty() const { return parts_.empty(); }

   private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> parts_;
  };

  // Main thread: the window's page is now `document` (0: none). Gives back what the
  // earlier document held, for the caller to let go where it likes.
  Parts set_current(std::string_view window, std::uint64_t document);
  // Main thread: the window is gone, and with it its document.
  Parts close_window(std::string_view window);

  // Runs fn(T&) on the document's part of kind T, made on first use, under the store's
  // lock, and gives its result; nothing when the document is not its window's current
  // one (any more). Keep fn short: every page's commands wait for the same lock.
  template <class T, class F>
  auto with(const DocumentKey& key, F&& fn) -> std::optional<std::invoke_result_t<F, T&>> {
    std::lock_guard lock(mutex_);
    Parts* parts = current(key);
    if (!parts) return std::nullopt;
    return fn(parts->template get<T>());
  }

  // fn(key, const T&) for each current document that holds a part of kind T, under the lock.
  template <class T, class F>
  void for_each(F&& fn) const {
    std::lock_guard lock(mutex_);
    for (const auto& [window, w] : windows_) {
      if (const T* part = w.parts.template find<T>()) fn(DocumentKey{window, w.document}, *part);
    }
  }

 private:
  struct Window {
    std::uint64_t document = 0;
    Parts parts;
  };
  Parts* current(const DocumentKey& key);

  mutable std::mutex mutex_;
  std::map<std::string, Window, std::less<>> windows_;
};

// The application's store.
PageDocuments& page_documents(const ShellHandle& app);

// Lets go of what a gone document held, off the main thread, and gives the freed memory
// back to the system: a page's images may have been tens of megabytes.
void release_document_parts(const ShellHandle& app, PageDocuments::Parts parts);

// Once at start-up: large blocks (a page's messages, their arguments, its images) are
// given back to the system as soon as they are freed. The C library would otherwise
// raise its threshold after the first large block is freed and keep tens of megabytes
// per thread of what pages sent long after it is gone.
void return_large_blocks_when_freed();

}  // namespace stashwell::shell
