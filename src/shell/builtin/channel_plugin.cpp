// The channel plug-in: the program queues data for a page under a channel id, and the
// page fetches it with the channel's data-fetch command, which needs no grant.
#include <deque>
#include <map>
#include <mutex>

#include "shell/builtin/builtin_plugins.h"
#include "shell/builtin/channel_store.h"
#include "shell/builtin/command_args.h"
#include "shell/builtin/plugin_base.h"

namespace stashwell::shell::builtin {

// Appends to the channel's queue, creating the queue on first use, so each channel keeps its
// messages in the order they were sent.
void ChannelStore::send(std::uint32_t channel, Json message) {
  std::lock_guard lock(mutex_);
  queues_[channel].push_back(std::move(message));
}

std::optional<Json> ChannelStore::take(std::uint32_t channel) {
  std::lock_guard lock(mutex_);
  // Every queue in the map holds at least one message, because take erases a queue once it
  // empties, so an absent entry is the only "nothing waiting" case and front() below always has an
  // element.
  auto it = queues_.find(channel);
  if (it == queues_.end()) return std::nullopt;
  Json m = std::move(it->second.front());
  it->second.pop_front();
  if (it->second.empty()) queues_.erase(it);
  return m;
}

// Null until the plug-in's setup has put a store into the application's state.
std::shared_ptr<ChannelStore> channel_store(const ShellHandle& app) { return app.state<ChannelStore>(); }

namespace {

class ChannelPlugin : public TablePlugin {
 public:
  ChannelPlugin()
      : TablePlugin(CHANNEL_PLUGIN_NAME, {{"fetch", [](ShellApp& app, const InvokeRequest& r) -> CommandResult {
                                           // The bound is UINT32_MAX, so the cast to a 32-bit
                                           // channel id below cannot truncate.
                                           auto id = uint_arg(r, "id", UINT32_MAX);
                                           if (!id.ok()) return std::move(id).error();
                                           auto store = channel_store(app);
                                           // With no store yet, fetch falls through to the same
                                           // "has no data" error as an empty channel.
                                           auto m = store ? store->take(static_cast<std::uint32_t>(*id))
                                                          : std::nullopt;
                                           if (!m) return Error{"channel " + std::to_string(*id) + " has no data"};
                                           return std::move(*m);
                                         }}}) {}

  Result<void> setup(ShellApp& app, const Json&) override {
    // Makes a store only when none exists yet, so a store already in place, and any messages
    // queued in it, is kept.
    if (!channel_store(app)) app.manage(std::make_shared<ChannelStore>());
    return ok();
  }
};

}  // namespace

}  // namespace stashwell::shell::builtin

namespace stashwell::shell {

std::unique_ptr<ShellPlugin> make_channel_plugin() { return std::make_unique<builtin::ChannelPlugin>(); }

}  // namespace stashwell::shell
