/*
 * Adapts the link intake to the window shell. setup parses the plug-in's settings entry and takes
 * each system dependency from DeepLinkOptions or its real default. It runs the intake and stores
 * the resulting LinkIntakeState with app.manage. handle_command later fetches that state through
 * deep_link_plugin_state, maps each of the four page commands onto an intake function, and turns
 * its Result into a CommandResult. No command succeeds before setup has stored the state.
 */
#include "plugins/deep_link/deep_link_plugin.h"

#include "context/application_context.h"

namespace stashwell::plugins::deep_link {
namespace {

// The "protocol" argument of register / unregister / is_registered.
Result<std::string> protocol_argument(const shell::InvokeRequest& request) {
  const Json& args = request.args;
  // A non-object argument value, or one without the key, fails with a message naming the command,
  // for example "invalid args for command register: missing required key protocol".
  if (!args.is_object() || !args.contains("protocol")) {
    return Error{"invalid args for command " + request.command + ": missing required key protocol"};
  }
  const Json& p = args["protocol"];
  // Any other JSON type is refused with its type name, such as "number"; no conversion to text is
  // tried.
  if (!p.is_string()) {
    return Error{"invalid args for command " + request.command + ": protocol must be a string, got " +
                 std::string(p.type_name())};
  }
  return p.get<std::string>();
}

class DeepLinkPlugin final : public shell::ShellPlugin {
 public:
  explicit DeepLinkPlugin(DeepLinkOptions options) : options_(std::move(options)) {}

  std::string_view name() const override { return kPluginName; }

  Result<void> setup(shell::ShellApp& app, const Json& entry) override {
    auto config = parse_deep_link_config(entry);
    // A malformed entry fails set-up before any state is managed. A null entry parses to no
    // configuration, and the intake then takes no link.
    if (!config) return std::move(config).error();
    std::string identifier = options_.application_identifier ? *options_.application_identifier
                                                             : app.context().config.identifier;
    auto registrar = options_.registrar ? options_.registrar : system_link_scheme_registrar();
    auto args = options_.read_args ? options_.read_args() : os::read_command_line_args();
    shell::ShellHandle handle = app.handle();
    // The emitter lives only during the intake, so the state keeps no handle to the app
    // (the app keeps the state).
    EventEmitter emit = [&handle](std::string_view event, const Json& payload) {
      return shell::emit_event(handle, event, payload);
    };
    auto state = init_link_intake(std::move(identifier), std::move(*config), std::move(registrar), args, emit);
    app.manage<LinkIntakeState>(std::move(state));
    return ok();
  }

  std::optional<shell::CommandResult> handle_command(shell::ShellApp& app,
                                                     const shell::InvokeRequest& request) override {
    const std::string& command = request.command;
    // Any other command name returns nothing, leaving it unhandled by this plug-in.
    if (command != "get_current" && command != "register" && command != "unregister" &&
        command != "is_registered") {
      return std::nullopt;
    }
    auto state = deep_link_plugin_state(app);
    if (!state) return shell::CommandResult(Error{"state not managed for the deep-link plug-in"});
    // get_current answers before the protocol argument is read, since it needs none: null, or the
    // array of start-link texts.
    if (command == "get_current") return shell::CommandResult(start_links_json(current_start_links(*state)));

    auto protocol = protocol_argument(request);
    if (!protocol) return shell::CommandResult(std::move(protocol).error());
    // register and unregister answer JSON null on success.
    if (command == "register") {
      auto r = register_link_scheme(*state, *protocol);
      if (!r) return shell::CommandResult(std::move(r).error());
      return shell::CommandResult(Json(nullptr));
    }
    if (command == "unregister") {
      auto r = unregister_link_scheme(*state, *protocol);
      if (!r) return shell::CommandResult(std::move(r).error());
      return shell::CommandResult(Json(nullptr));
    }
    // Only is_registered reaches this point, since the four names were checked above; its bool
    // becomes a JSON boolean.
    auto r = is_link_scheme_registered(*state, *protocol);
    if (!r) return shell::CommandResult(std::move(r).error());
    return shell::CommandResult(Json(*r));
  }

 private:
  DeepLinkOptions options_;
};

}  // namespace

std::unique_ptr<shell::ShellPlugin> build_deep_link_plugin() { return build_deep_link_plugin({}); }

std::unique_ptr<shell::ShellPlugin> build_deep_link_plugin(DeepLinkOptions options) {
  return std::make_unique<DeepLinkPlugin>(std::move(options));
}

std::shared_ptr<LinkIntakeState> deep_link_plugin_state(const shell::ShellHandle& app) {
  return app.state<LinkIntakeState>();
}

}  // namespace stashwell::plugins::deep_link
