// call_on_main: the reply channel between another thread and the main thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace stashwell::shell::detail {

template <class T>
struct ReplySlot {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<Result<T>> value;

  void put(Result<T> v) {
    std::lock_guard lock(mutex);
    if (!value) value.emplace(std::move(v));
    cv.notify_all();
  }
};

// The posted work. When the loop drops it unrun (it ended), the destructor answers the
// waiting caller with an error instead of leaving it blocked.
template <class T>
struct MainThreadCall {
  std::shared_ptr<ReplySlot<T>> slot;
  std::function<Result<T>()> fn;
  bool ran = false;

  void run() {
    ran = true;
    slot->put(fn());
  }
  ~MainThreadCall() {
    if (!ran) slot->put(loop_ended_error());
  }
};

template <class T>
Result<T> call_on_main(AppCore& core, std::function<Result<T>()> fn) {
  if (std::this_thread::get_id() == core.main_thread) return fn();
  if (core.loop_ended.load()) return loop_ended_error();
  auto slot = std::make_shared<ReplySlot<T>>();
  auto call = std::make_shared<MainThreadCall<T>>();
  call->slot = slot;
  call->fn = std::move(fn);
  if (!core.backend->post([call] { call->run(); })) return loop_ended_error();
  call.reset();
  std::unique_lock lock(slot->mutex);
  slot->cv.wait(lock, [&] { return slot->value.has_value(); });
  return std::move(*slot->value);
}

}  // namespace stashwell::shell::detail
