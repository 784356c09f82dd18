/*
 * Tests build_command_authority and resolve_command_access. It checks how the allowed table is
 * built from the compiled-in grants and catalogue, and which grant applies to a command for a
 * page's classified origin and a window label. It also checks that returned grants share compiled
 * origin patterns with the stored ones, and that the denied table refuses. Helpers map a returned
 * grant back to its position in the key's list, so cases can name grants by index. A seeded random
 * run compares every answer with the model in request_model.h.
 */
#include "permissions/command_authority.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "request_model.h"

namespace stashwell::context {
namespace {

// The scheme and host that classify_request_origin treats as the local front end.
constexpr std::string_view kLocalScheme = "stashwell-app";
constexpr std::string_view kLocalHost = "localhost";

// Fills only the allowed table, so denied commands and scopes stay empty, as BuiltFromTheTables
// checks.
CommandAuthority make_authority() {
  ResolvedAccessTables tables;
  tables.allowed = build_command_grants();
  return build_command_authority(build_permission_catalogue(), std::move(tables));
}

// Built once and shared by every test, so the use-count test below sees a stable stored grant.
const CommandAuthority& authority() {
  static const CommandAuthority a = make_authority();
  return a;
}

// "{www}", "{svc}", "{supa}" and "{polar}" stand for the build-time hosts.
std::string expand(std::string s) {
  // Each placeholder is replaced at every occurrence, in the order listed.
  const std::pair<std::string, std::string> subs[] = {{"{www}", testing::www_host()},
                                                      {"{svc}", std::string(SERVICE_DOMAIN)},
                                                      {"{supa}", std::string(SUPABASE_DOMAIN)},
                                                      {"{polar}", std::string(POLAR_DOMAIN)}};
  for (const auto& [from, to] : subs) {
    for (std::size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, from.size(), to);
  }
  return s;
}

// The index of the one grant in the key's list that applies, or -1 when refused.
constexpr std::string_view kProtocols[] = {"stashwell-app"};

// Every page is classified with the same scheme, host and protocol list as the admission settings.
RequestOrigin origin_of(const std::string& page) {
  return classify_request_origin(page, kLocalScheme, kLocalHost, kProtocols);
}

// Where `grant` (a copy) stands in the key's list: the same origin, sharing its pattern.
int index_in_list(const std::string& command, const CommandGrant& grant) {
  // Grants are matched by origin alone. Two grants with no remote pattern (local origins) match.
  // Remote ones match only when they hold the same compiled pointer and source text, so a copy
  // returned by resolve is found at its stored index.
  const auto& list = authority().allowed.at(command);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto* a = remote_pattern(list[i].origin);
    const auto* b = remote_pattern(grant.origin);
    if ((!a && !b) || (a && b && a->compiled == b->compiled && a->source == b->source)) return int(i);
  }
  // -2 stays distinct from the -1 for refusal, so the caller's comparison fails as well.
  ADD_FAILURE() << "the grant found is not one of the key's list";
  return -2;
}

// The index of the one grant in the key's list that applies, or -1 when refused.
int applied_index(const std::string& command, const std::string& page, const std::string& window,
                  const std::string& webview = "main") {
  // No value means refused; a granted command must have exactly one applicable grant in these
  // tests.
  auto grants = resolve_command_access(authority(), command, window, webview, origin_of(page));
  if (!grants) return -1;
  EXPECT_EQ(grants->size(), 1u) << command << " " << page;
  return index_in_list(command, grants->front());
}

// The counts pin the built-in tables: adding or removing a manifest or a granted command changes
// them.
TEST(CommandAuthority, BuiltFromTheTables) {
  const CommandAuthority& a = authority();
  EXPECT_EQ(a.manifests.size(), 13u);
  EXPECT_EQ(a.allowed.size(), 96u);
  EXPECT_TRUE(a.denied.empty());
  EXPECT_TRUE(a.scopes.command_scopes.empty());
  EXPECT_TRUE(a.scopes.global_scopes.empty());
  EXPECT_TRUE(a.scopes.command_scope_cache.empty());
  EXPECT_TRUE(a.scopes.global_scope_cache.empty());
  EXPECT_FALSE(a.has_app_manifest);

  // One new, empty store per command scope, by ascending id.
  ResolvedAccessTables t;
  // operator[] creates empty entries for ids 7 and 2; the cache must hold one empty store per id,
  // sorted, so 2 comes first.
  t.command_scopes[7];
  t.command_scopes[2];
  t.has_app_manifest = true;
  // An empty catalogue is enough, since the scope caches and the manifest flag come from the
  // tables alone.
  CommandAuthority b = build_command_authority({}, std::move(t));
  ASSERT_EQ(b.scopes.command_scope_cache.size(), 2u);
  EXPECT_EQ(b.scopes.command_scope_cache.begin()->first, 2u);
  EXPECT_TRUE(b.scopes.command_scope_cache.begin()->second.empty());
  EXPECT_TRUE(b.has_app_manifest);
}

TEST(CommandAuthority, WhichGrantApplies) {
  struct Case {
    const char* page;
    const char* window;
    const char* command;
    int grant;  // index in the key's list, -1: refused
  };
  const char* title = "plugin:window|title";
  const char* save = "plugin:window-state|save_window_state";
  // The indices show the grant order: 0 is the local front end, 1 the {www} host, 2 {svc}, 3 any
  // subdomain of {supa} but not the bare host, 4 bare {polar}, 5 its subdomains. Only https on the
  // default port matches remotely. Hosts compare case-insensitively, user info, query and fragment
  // are ignored, and window names must match exactly.
  const Case cases[] = {
      {"stashwell-app://localhost/index.html", "main", title, 0},
      {"stashwell-app://localhost/index.html", "main", save, 0},
      {"stashwell-app://localhost/index.html", "other", title, -1},
      {"stashwell-app://other/index.html", "main", title, -1},
      {"stashwell-app://stashwell-app.localhost/", "main", save, 0},
      {"stashwell-app://other.localhost/", "main", title, -1},
      {"stashwell-app://.localhost/", "main", title, -1},
      {"https://stashwell-app.localhost/", "main", title, -1},
      {"stashwell-app://localhost:9/x", "main", title, 0},
      {"https://localhost/index.html", "main", title, -1},
      {"https://{www}/dashboard", "main", title, 1},
      {"https://{www}/dashboard", "main", save, -1},
      {"https://{www}:443/x", "main", title, 1},
      {"https://{www}:8443/x", "main", title, -1},
      {"http://{www}/dashboard", "main", title, -1},
      {"https://user:pw@{www}/a?q=1#frag", "main", title, 1},
      {"https://WWW.{svc}/", "main", title, 1},
      {"https://{www}", "main", title, 1},
      {"https://{svc}/settings", "main", title, 2},
      {"https://{svc}:443/", "main", "plugin:app|version", 2},
      {"https://{www}./", "main", title, -1},
      {"https://{www}.evil.example/", "main", title, -1},
      {"https://evil{svc}/", "main", title, -1},
      {"https://a.{supa}/", "main", title, 3},
      {"https://a.b.c.{supa}/rest", "main", "plugin:event|emit", 3},
      {"https://{supa}/", "main", title, -1},
      {"https://x{supa}/", "main", title, -1},
      {"http://a.{supa}/", "main", title, -1},
      {"https://{polar}/checkout", "main", title, 4},
      {"https://sandbox.{polar}/", "main", title, 5},
      {"https://a.b.{polar}/", "main", "plugin:tray|new", 5},
      {"https://not{polar}/", "main", title, -1},
      {"https://{polar}.evil.example/", "main", title, -1},
      {"https://{polar}:444/", "main", title, -1},
      {"https://{www}/", "Main", title, -1},
      {"https://{www}/", "main2", title, -1},
      {"https://{www}/", "", title, -1},
      {"https://{www}/", "mai", title, -1},
      {"https://{www}/", "main", "plugin:window|set_title", -1},
      {"https://{www}/", "main", "plugin:log|log", -1},
      {"https://{www}/", "main", "plugin:window|title|x", -1},
      {"https://{www}/", "main", "plugin:window", -1},
      {"https://{www}/", "main", "plugin:nothing|title", -1},
      {"not a url", "main", title, -1},
  };
  // Placeholders are expanded before the call, so the case table holds no build-time hosts.
  for (const Case& c : cases) {
    const std::string page = expand(c.page);
    EXPECT_EQ(applied_index(c.command, page, c.window), c.grant) << page << " " << c.window << " " << c.command;
  }
  // The web-view label alone never qualifies: the grants have no web-view patterns.
  EXPECT_EQ(applied_index(title, expand("https://{www}/"), "other", "main"), -1);
}

// Index 1 is the {www} grant. While the returned copy lives, the compiled pattern has exactly one
// more owner, and the count drops back once the grants go out of scope; resolution shares the
// pattern rather than compiling a new one.
TEST(CommandAuthority, CopiesShareTheCompiledPattern) {
  const auto& stored = authority().allowed.at("plugin:window|title")[1];
  const long before = remote_pattern(stored.origin)->compiled.use_count();
  {
    auto grants = resolve_command_access(authority(), "plugin:window|title", "main", "main",
                                         origin_of(expand("https://{www}/")));
    ASSERT_TRUE(grants);
    EXPECT_EQ(remote_pattern(grants->front().origin)->compiled, remote_pattern(stored.origin)->compiled);
    EXPECT_EQ(remote_pattern(stored.origin)->compiled.use_count(), before + 1);
  }
  EXPECT_EQ(remote_pattern(stored.origin)->compiled.use_count(), before);
}

TEST(CommandAuthority, DeniedRefusesByOriginOnly) {
  ResolvedAccessTables t;
  t.allowed = build_command_grants();
  // Deny "title" to the local front end, with a window pattern that never matches:
  // the denied test consults the origin alone.
  CommandGrant deny;
  deny.window_patterns.push_back(*compile_window_glob("nowhere"));
  deny.origin = LocalOrigin{};
  // The denied entry uses the local origin only, with the window glob compiled from "nowhere".
  t.denied["plugin:window|title"].push_back(deny);
  const CommandAuthority a = build_command_authority({}, std::move(t));
  auto ask = [&](const std::string& page) {
    return resolve_command_access(a, "plugin:window|title", "main", "main",
                                  origin_of(page)).has_value();
  };
  EXPECT_FALSE(ask("stashwell-app://localhost/index.html"));
  // The denial covers only the local origin, so a remote page keeps its grant.
  EXPECT_TRUE(ask(expand("https://{www}/")));
}

// Random requests drawn from the granted commands, near misses and junk, granted hosts
// and look-alikes, and labels: the authority always agrees with the plain model.
TEST(CommandAuthority, AgreesWithTheModel) {
  // Granted keys, then every allowed command of each catalogue manifest written as
  // "plugin:<name>|<command>" with a leading "core:" removed. This way real but ungranted commands
  // are drawn too.
  const auto keys = testing::resolve_granted_keys(build_permission_catalogue());
  std::vector<std::string> commands(keys.begin(), keys.end());
  for (const auto& [key, manifest] : build_permission_catalogue()) {
    const std::string plugin = key.rfind("core:", 0) == 0 ? key.substr(5) : key;
    for (const auto& [id, p] : manifest.permissions) {
      for (const auto& c : p.allowed_commands) commands.push_back("plugin:" + plugin + "|" + c);
    }
  }
  // Granted hosts beside look-alikes: bare or prefixed parents, suffixed names, a changed case,
  // loopback forms and an empty host.
  const std::vector<std::string> hosts = {
      "{www}", "{svc}", "a.{supa}", "a.b.{supa}", "{supa}", "x{supa}", "{polar}", "s.{polar}",
      "x{polar}", "{polar}.x", "{www}.x", "WWW.{svc}", "localhost", "127.0.0.1", "[::1]", "",
      "stashwell-app.localhost", "x.localhost", "LOCALHOST",
  };
  const std::vector<std::string> schemes = {"https://", "http://", "stashwell-app://", "wss://", "file://"};
  // Default and other ports, a missing path, a query with a fragment, and encoded dots in the
  // path.
  const std::vector<std::string> suffixes = {"/", "", ":443/", ":80/", ":1/", "/a?b#c", "/%2e%2e/x"};
  const std::vector<std::string> windows = {"main", "Main", "main ", "", "other", "mainx"};

  std::mt19937_64 rng(20240611);
  auto pick = [&](const auto& v) -> const auto& { return v[rng() % v.size()]; };
  // Cases 4 and 5 leave the text as it is, so about a third of the draws stay unchanged. Case 2
  // flips bit 0x20 of one byte, which toggles an ASCII letter's case. Case 3 inserts any byte, NUL
  // and invalid UTF-8 included.
  auto mutate = [&](std::string s) {
    switch (rng() % 6) {
      case 0: s += "|x"; break;
      case 1: if (!s.empty()) s.pop_back(); break;
      case 2: if (!s.empty()) s[rng() % s.size()] ^= 0x20; break;
      case 3: s.insert(rng() % (s.size() + 1), 1, char(rng() % 256)); break;
      default: break;
    }
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string command = mutate(pick(commands));
    const std::string page = expand(pick(schemes) + pick(hosts) + pick(suffixes));
    const std::string& window = pick(windows);
    // The model gives the expected indices into the key's list; an empty list means refused.
    const auto want = testing::model_grants(keys, command, page, window);
    // As in the admission test, the window string is also the web-view label.
    auto got = resolve_command_access(authority(), command, window, window, origin_of(page));
    ASSERT_EQ(got.has_value(), !want.empty()) << command << " " << page << " " << window;
    if (got) {
      // Count and order must both match, so the grants come back in the list's order.
      ASSERT_EQ(got->size(), want.size());
      for (std::size_t g = 0; g < want.size(); ++g) {
        EXPECT_EQ(index_in_list(command, (*got)[g]), want[g]) << command << " " << page;
      }
    }
  }
}

}  // namespace
}  // namespace stashwell::context
