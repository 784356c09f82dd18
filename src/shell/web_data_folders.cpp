#include "shell/web_data_folders.h"

#include "os/utf16.h"

namespace stashwell::shell {

std::optional<WebDataFolders> web_data_folders(std::string_view identifier, const builtin::DirectoryEnvironment& env) {
  if (identifier.empty()) return std::nullopt;
  auto data = builtin::resolve_base_directory(builtin::BaseDirectory::AppData, identifier, env);
  auto cache = builtin::resolve_base_directory(builtin::BaseDirectory::AppCache, identifier, env);
  for (const auto* folder : {&data, &cache}) {
    if (!*folder || !(*folder)->starts_with('/') || !os::is_valid_utf8(**folder)) return std::nullopt;
  }
  return WebDataFolders{std::move(data).value(), std::move(cache).value()};
}

}  // namespace stashwell::shell
