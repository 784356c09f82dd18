// The fixed web-view runtime folder rule: only a fixed-runtime bundle names a folder,
// and then the variable points at that folder beside the program file.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os/program_path.h"
#include "shell/app_spec.h"

namespace stashwell::shell {

std::optional<std::filesystem::path> fixed_runtime_folder(const std::optional<std::filesystem::path>& configured,
                                                          const std::optional<std::filesystem::path>& program) {
  if (!configured || !program) return std::nullopt;
  if (!program->has_parent_path() || program->parent_path() == *program) return std::nullopt;
  return program->parent_path() / *configured;
}

Result<void> apply_fixed_runtime_folder(const std::optional<std::filesystem::path>& configured) {
  if (!configured) return ok();
  std::optional<std::filesystem::path> program;
#ifdef _WIN32
  if (auto p = os::current_program_path()) program = std::filesystem::path(std::u16string(*p));
#else
  if (auto p = os::current_program_path()) program = std::filesystem::path(*p);
#endif
  auto folder = fixed_runtime_folder(configured, program);
  if (!folder) return ok();
  const std::string value = folder->string();
#ifdef _WIN32
  if (_putenv_s(FIXED_RUNTIME_VARIABLE, value.c_str()) != 0) {
#else
  if (setenv(FIXED_RUNTIME_VARIABLE, value.c_str(), 1) != 0) {
#endif
    return Error{std::string("failed to set ") + FIXED_RUNTIME_VARIABLE + " to " + value + ": " +
                 std::strerror(errno)};
  }
  return ok();
}

}  // namespace stashwell::shell
