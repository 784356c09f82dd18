// Lexical path operations on "/"-separated text (the shell's platform), the way a
// page's path helpers expect them: nothing here touches the file system except
// resolve_paths, which starts from the working folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace stashwell::shell::builtin {

// "." and empty segments dropped, ".." taken back; "." for an empty result; a leading
// "/" kept, and ".." never climbs above it.
std::string normalize_path(std::string_view path);
// The segments joined with "/" and normalised; "." when all are empty.
std::string join_paths(const std::vector<std::string>& segments);
// From the right up to the first absolute segment, on top of `cwd`, normalised.
std::string resolve_paths(const std::vector<std::string>& segments, std::string_view cwd);
// The last segment (trailing "/" ignored), without `ext` when it ends with it.
std::string path_basename(std::string_view path, std::string_view ext = {});
// Everything before the last segment: "." for a bare name, "/" at the root.
std::string path_dirname(std::string_view path);
// The last segment's extension with its dot, or "" ("file", ".hidden", "a.").
std::string path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);

}  // namespace stashwell::shell::builtin
