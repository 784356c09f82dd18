/*
 * Works on paths as text only, split on "/", with no look at the file system. normalize_path does
 * the segment work, folding "." and "..", and join_paths and resolve_paths build a string and hand
 * it to normalize_path. basename, dirname and extname share trim_trailing_slashes so that "a/b/"
 * behaves like "a/b", and extname is built on basename.
 */
#include "shell/builtin/path_ops.h"

namespace stashwell::shell::builtin {

namespace {

std::string_view trim_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

}  // namespace

bool path_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Example: "/a/./b/../../.." keeps a, skips ".", pops b, pops a, and drops the last ".." at the
// root, giving "/"; the relative "../a/.." keeps the leading ".." and gives "..".
std::string normalize_path(std::string_view path) {
  const bool absolute = path_is_absolute(path);
  std::vector<std::string_view> out;
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view seg = path.substr(0, end);
    path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // A ".." is popped only against a real name; against another ".." in a relative path it
      // stacks, so "../.." stays "../..".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!absolute) {
        out.push_back(seg);
      }
      continue;
    }
    out.push_back(seg);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) result.push_back('/');
    result.append(out[i]);
  }
  // A relative path that folds away entirely, such as "a/..", becomes ".".
  return result.empty() ? "." : result;
}

std::string join_paths(const std::vector<std::string>& segments) {
  std::string joined;
  for (const std::string& s : segments) {
    // Empty segments are skipped so that they add no extra "/" to the joined text.
    if (s.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined.append(s);
  }
  return normalize_path(joined);
}

// Walks from the right, putting each segment in front of the result, and stops at the first
// absolute one: ["/x", "y", "/z", "w"] gives "/z/w". With no absolute segment, the result is put
// under cwd.
std::string resolve_paths(const std::vector<std::string>& segments, std::string_view cwd) {
  std::string resolved;
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    if (path_is_absolute(*it)) return normalize_path(resolved);
  }
  return normalize_path(std::string(cwd) + "/" + resolved);
}

std::string path_basename(std::string_view path, std::string_view ext) {
  path = trim_trailing_slashes(path);
  // The root has no last segment, so its basename is empty.
  if (path == "/") return "";
  const std::size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The strict ">" keeps a name that is exactly the extension: "x/.txt" with ".txt" stays ".txt".
  if (!ext.empty() && base.size() > ext.size() && base.substr(base.size() - ext.size()) == ext) {
    base.remove_suffix(ext.size());
  }
  return std::string(base);
}

std::string path_dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = trim_trailing_slashes(path);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  // "/a/b/" gives "/a"; "a//b" cuts at the last slash to "a/" and trims that to "a".
  return std::string(trim_trailing_slashes(path.substr(0, slash)));
}

std::string path_extname(std::string_view path) {
  const std::string base = path_basename(path);
  const std::size_t dot = base.rfind('.');
  // Dot first (".hidden") or last ("a.") means no extension; "a.b.c" gives ".c".
  if (dot == std::string::npos || dot == 0 || dot + 1 == base.size()) return "";
  return base.substr(dot);
}

}  // namespace stashwell::shell::builtin
