// Data the program has queued for page script, by channel id.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/shell.h"

namespace stashwell::shell::builtin {

class ChannelStore {
 public:
  void send(std::uint32_t channel, Json message);
  // The oldest message of the channel, removed; nothing when none waits.
  std::optional<Json> take(std::uint32_t channel);

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, std::deque<Json>> queues_;
};

// The application's store, made by the channel plug-in's set-up.
std::shared_ptr<ChannelStore> channel_store(const ShellHandle& app);

}  // namespace stashwell::shell::builtin
