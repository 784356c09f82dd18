// The link-scheme registrar of freedesktop systems (see os/xdg_scheme_handler.h).
#pragma once

#include <functional>
#include <string>

#include "os/xdg_scheme_handler.h"
#include "plugins/deep_link/link_intake.h"

namespace stashwell::plugins::deep_link {

// Holds two callables instead of fixed values, so every call sees the current folders and program
// path.
class XdgLinkSchemeRegistrar : public LinkSchemeRegistrar {
 public:
  using DirsSource = std::function<Result<os::XdgDirs>()>;
  using ProgramSource = std::function<Result<std::string>()>;
  // Both sources are stored as given. They are first called by the methods below.
  XdgLinkSchemeRegistrar(DirsSource dirs, ProgramSource program)
      : dirs_(std::move(dirs)), program_(std::move(program)) {}

  Result<void> register_scheme(std::string_view application_identifier, std::string_view scheme) override;
  Result<void> unregister_scheme(std::string_view scheme) override;
  Result<bool> is_registered(std::string_view scheme) override;

 private:
  // Called once by each method. Its error is returned unchanged.
  DirsSource dirs_;
  // Called only by register_scheme and is_registered.
  ProgramSource program_;
};

}  // namespace stashwell::plugins::deep_link
