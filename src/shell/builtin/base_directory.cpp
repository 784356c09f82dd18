/*
 * Maps the names page script uses to folder kinds and resolves each kind to a Linux path by the
 * XDG rules, reading variables and the user-dirs file only through a DirectoryEnvironment, so
 * tests can supply fixed values. resolve_base_directory chooses the rule per kind: Home comes from
 * HOME; the user folders come from lines of user-dirs.dirs under the config base; the base folders
 * come from an absolute XDG_*_HOME or else HOME plus a fallback. The App* kinds append the
 * identifier to their base, and AppLog adds "logs" below that. Failures, such as an unknown HOME,
 * come back as Result errors.
 */
#include "shell/builtin/base_directory.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace stashwell::shell::builtin {

namespace {

// Searched linearly with exact, case-sensitive matching, so "appConfig" resolves and "appconfig"
// gives nothing; the order of entries does not matter.
constexpr std::pair<std::string_view, BaseDirectory> kNames[] = {
    {"home", BaseDirectory::Home},           {"desktop", BaseDirectory::Desktop},
    {"document", BaseDirectory::Document},   {"download", BaseDirectory::Download},
    {"music", BaseDirectory::Music},         {"picture", BaseDirectory::Picture},
    {"video", BaseDirectory::Video},         {"public", BaseDirectory::Public},
    {"template", BaseDirectory::Template},   {"config", BaseDirectory::Config},
    {"data", BaseDirectory::Data},           {"cache", BaseDirectory::Cache},
    {"state", BaseDirectory::State},         {"runtime", BaseDirectory::Runtime},
    {"temp", BaseDirectory::Temp},           {"appConfig", BaseDirectory::AppConfig},
    {"appData", BaseDirectory::AppData},     {"appCache", BaseDirectory::AppCache},
    {"appLog", BaseDirectory::AppLog},
};

// An unset variable gives nothing, while a set but empty one gives an empty string; every caller
// here treats the two alike.
std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// Reads the whole file in binary mode; nothing when it cannot be opened.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An XDG base variable that holds an absolute path, else $HOME + fallback.
Result<std::string> base(const DirectoryEnvironment& env, const char* var, std::string_view fallback) {
  // A relative value is ignored rather than rejected: with XDG_CONFIG_HOME="cfg" and HOME=/home/u
  // the result is /home/u/.config.
  if (auto v = env.get(var); v && !v->empty() && (*v)[0] == '/') return *v;
  auto home = env.get("HOME");
  if (!home || home->empty()) return Error{"the home folder is not known"};
  return *home + "/" + std::string(fallback);
}

// A line XDG_<NAME>_DIR="$HOME/..." or ="/abs/..." of the user-dirs file.
Result<std::string> user_dir(const DirectoryEnvironment& env, std::string_view key, bool desktop) {
  // HOME is required up front, even when the file would give an absolute path, so without HOME
  // every user folder, the desktop included, fails.
  auto home = env.get("HOME");
  if (!home || home->empty()) return Error{"the home folder is not known"};
  // A failed config base is not reported; the lookup falls through to the defaults below.
  auto config = base(env, "XDG_CONFIG_HOME", ".config");
  if (config.ok()) {
    if (auto text = env.read_user_dirs(*config + "/user-dirs.dirs")) {
      std::istringstream lines(*text);
      for (std::string line; std::getline(lines, line);) {
        // Keeps only lines that start with the key and '=' and leave room for two quotes. E.g.
        // XDG_MUSIC_DIR="$HOME/Music" is cut to $HOME/Music and becomes /home/u/Music. The first
        // usable line wins; a relative value moves on to later lines.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 3 || line[key.size()] != '=') continue;
        std::string_view v(line);
        v.remove_prefix(key.size() + 1);
        if (v.size() < 2 || v.front() != '"' || v.back() != '"') continue;
        v = v.substr(1, v.size() - 2);
        // "$HOME" is replaced only at the start and the rest is appended verbatim, so a bare
        // "$HOME" gives HOME itself.
        if (v.rfind("$HOME", 0) == 0) return *home + std::string(v.substr(5));
        if (!v.empty() && v[0] == '/') return std::string(v);
      }
    }
  }
  // Only the desktop has a default; the other user folders exist only when named.
  if (desktop) return *home + "/Desktop";
  return Error{"the folder " + std::string(key) + " is not set"};
}

// Joins with a single '/'; an empty identifier leaves a trailing slash.
std::string below(std::string dir, std::string_view identifier) {
  dir.push_back('/');
  dir.append(identifier);
  return dir;
}

// An error passes through unchanged, and f runs only on a path.
template <class F>
Result<std::string> map_ok(Result<std::string> r, F f) {
  if (!r.ok()) return r;
  return f(std::move(*r));
}

}  // namespace

std::optional<BaseDirectory> base_directory_from_name(std::string_view name) {
  for (const auto& [n, d] : kNames) {
    if (n == name) return d;
  }
  return std::nullopt;
}

DirectoryEnvironment process_environment() { return {get_env, read_file}; }

Result<std::string> resolve_base_directory(BaseDirectory dir, std::string_view identifier,
                                           const DirectoryEnvironment& env) {
  // With HOME=/home/u, XDG_DATA_HOME unset and identifier "com.x", AppData gives
  // /home/u/.local/share/com.x and AppLog /home/u/.local/share/com.x/logs.
  auto app = [&](std::string d) { return below(std::move(d), identifier); };
  switch (dir) {
    case BaseDirectory::Home: {
      auto home = env.get("HOME");
      if (!home || home->empty()) return Error{"the home folder is not known"};
      return *home;
    }
    case BaseDirectory::Desktop: return user_dir(env, "XDG_DESKTOP_DIR", true);
    case BaseDirectory::Document: return user_dir(env, "XDG_DOCUMENTS_DIR", false);
    case BaseDirectory::Download: return user_dir(env, "XDG_DOWNLOAD_DIR", false);
    case BaseDirectory::Music: return user_dir(env, "XDG_MUSIC_DIR", false);
    case BaseDirectory::Picture: return user_dir(env, "XDG_PICTURES_DIR", false);
    case BaseDirectory::Video: return user_dir(env, "XDG_VIDEOS_DIR", false);
    case BaseDirectory::Public: return user_dir(env, "XDG_PUBLICSHARE_DIR", false);
    case BaseDirectory::Template: return user_dir(env, "XDG_TEMPLATES_DIR", false);
    case BaseDirectory::Config: return base(env, "XDG_CONFIG_HOME", ".config");
    case BaseDirectory::Data: return base(env, "XDG_DATA_HOME", ".local/share");
    case BaseDirectory::Cache: return base(env, "XDG_CACHE_HOME", ".cache");
    case BaseDirectory::State: return base(env, "XDG_STATE_HOME", ".local/state");
    // Unlike the other bases, the runtime folder has no fallback below HOME and fails unless the
    // variable is absolute.
    case BaseDirectory::Runtime: {
      auto v = env.get("XDG_RUNTIME_DIR");
      if (!v || v->empty() || (*v)[0] != '/') return Error{"the runtime folder is not set"};
      return *v;
    }
    case BaseDirectory::Temp: {
      auto v = env.get("TMPDIR");
      // Never fails: a missing, empty or relative TMPDIR gives /tmp.
      return v && !v->empty() && (*v)[0] == '/' ? *v : std::string("/tmp");
    }
    case BaseDirectory::AppConfig: return map_ok(base(env, "XDG_CONFIG_HOME", ".config"), app);
    case BaseDirectory::AppData: return map_ok(base(env, "XDG_DATA_HOME", ".local/share"), app);
    case BaseDirectory::AppCache: return map_ok(base(env, "XDG_CACHE_HOME", ".cache"), app);
    case BaseDirectory::AppLog:
      return map_ok(base(env, "XDG_DATA_HOME", ".local/share"), [&](std::string d) {
        return below(app(std::move(d)), "logs");
      });
  }
  // Reached only for a value outside the enumerators.
  return Error{"unknown folder"};
}

}  // namespace stashwell::shell::builtin
