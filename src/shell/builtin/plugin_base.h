// A built-in plug-in as a table of named command handlers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace stashwell::shell::builtin {

using CommandHandler = std::function<CommandResult(ShellApp&, const InvokeRequest&)>;

// name is a non-owning view, so the text it points to must outlive the table; string literals do.
struct NamedCommand {
  std::string_view name;
  CommandHandler handler;
};

class TablePlugin : public ShellPlugin {
 public:
  TablePlugin(std::string_view name, std::vector<NamedCommand> commands)
      : name_(name), commands_(std::move(commands)) {}

  std::string_view name() const override { return name_; }

  // Searches the table in order and runs the first handler whose name matches; nullopt tells the
  // caller that this plug-in has no such command.
  std::optional<CommandResult> handle_command(ShellApp& app, const InvokeRequest& request) override {
    for (const NamedCommand& c : commands_) {
      if (c.name == request.command) return c.handler(app, request);
    }
    return std::nullopt;
  }

 private:
  // Not owned: it views the text passed to the constructor, which must stay alive as long as the
  // plug-in.
  std::string_view name_;
  std::vector<NamedCommand> commands_;
};

}  // namespace stashwell::shell::builtin
