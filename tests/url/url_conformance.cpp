// Runs the URL parser over files in the web-platform-tests format (urltestdata.json,
// toascii.json) and prints each failing case, then "N passed, N failed".
//   url-conformance [--expected-failures FILE] FILE...
// FILE of expected failures: one input per line as a JSON string, then a reason; such a
// case counts as passed only while it still fails, so a fixed case is noticed. A case
// that cannot be read (a member the check needs that is not a string) is one failing
// case with the reason, whatever the expected failures say.
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/url/url.h"

using nlohmann::json;
using stashwell::url::Url;

namespace {

// Thrown by text_member() for a case that cannot be checked; the reason names the member.
struct UnreadableCase {
  std::string reason;
};

// A member of the case that the check needs as a string.
std::string text_member(const json& c, const char* name) {
  const json& value = c.at(name);
  if (!value.is_string()) {
    throw UnreadableCase{std::string("\"") + name + "\" is " + value.type_name() + ", not a string"};
  }
  return value.get<std::string>();
}

std::string describe(const json& c) {
  const json& input = c["input"];
  return (input.is_string() ? input.get<std::string>() : input.dump()) +
         (c.contains("base") && c["base"].is_string() ? "  (base " + c["base"].get<std::string>() + ")" : "");
}

// The differences between the parsed URL and the case, or "" when it matches.
std::string check_url_case(const json& c) {
  std::optional<Url> base_url;
  const Url* base = nullptr;
  if (c.contains("base") && c["base"].is_string()) {
    base_url = stashwell::url::parse(c["base"].get<std::string>());
    if (!base_url) return c.value("failure", false) ? "" : "base does not parse";
    base = &*base_url;
  }
  auto url = stashwell::url::parse(text_member(c, "input"), base);
  if (c.value("failure", false)) return url ? "parsed as " + url->href() + ", expected failure" : "";
  if (!url) return "failed to parse";
  std::string diffs;
  auto cmp = [&](const char* name, const std::string& got) {
    if (!c.contains(name)) return;
    const std::string want = text_member(c, name);
    if (want != got) diffs += std::string(" ") + name + ": got \"" + got + "\" want \"" + want + "\";";
  };
  cmp("href", url->href());
  cmp("origin", url->origin());
  cmp("protocol", url->protocol());
  cmp("username", url->username);
  cmp("password", url->password);
  cmp("host", url->host_getter());
  cmp("hostname", url->hostname());
  cmp("port", url->port_getter());
  cmp("pathname", url->pathname());
  cmp("search", url->search());
  cmp("hash", url->hash());
  // Idempotence: the serialisation parses to itself.
  auto again = stashwell::url::parse(url->href());
  if (!again || again->href() != url->href()) diffs += " re-parse differs;";
  return diffs;
}

// toascii.json: the input as the host of an https URL.
std::string check_toascii_case(const json& c) {
  auto url = stashwell::url::parse("https://" + text_member(c, "input") + "/x");
  if (c["output"].is_null()) return url ? "parsed with host " + url->hostname() + ", expected failure" : "";
  if (!url) return "failed to parse";
  const std::string want = text_member(c, "output");
  if (url->hostname() != want) return "host: got \"" + url->hostname() + "\" want \"" + want + "\"";
  if (url->pathname() != "/x") return "pathname: got \"" + url->pathname() + "\"";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::set<std::string> expected_failures;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--expected-failures" && i + 1 < argc) {
      std::ifstream in(argv[++i]);
      std::string line;
      while (std::getline(in, line)) {
        if (line.empty() || line[0] != '"') continue;
        std::istringstream is(line);
        json input;
        try {
          is >> input;
          expected_failures.insert(input.get<std::string>());
        } catch (const json::exception&) {
        }
      }
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::cerr << "usage: url-conformance [--expected-failures FILE] FILE...\n";
    return 2;
  }
  int passed = 0, failed = 0;
  for (const auto& file : files) {
    std::ifstream in(file);
    if (!in) {
      std::cerr << "cannot read " << file << "\n";
      return 2;
    }
    json cases = json::parse(in);
    for (const auto& c : cases) {
      if (!c.is_object() || !c.contains("input")) continue;
      std::string problem;
      bool readable = true;
      try {
        problem = c.contains("output") ? check_toascii_case(c) : check_url_case(c);
      } catch (const UnreadableCase& e) {
        problem = "cannot read the case: " + e.reason;
        readable = false;
      } catch (const json::exception& e) {
        problem = std::string("cannot read the case: ") + e.what();
        readable = false;
      }
      const bool expected = readable && expected_failures.count(c["input"].get<std::string>()) > 0;
      if (readable && problem.empty() != expected) {
        ++passed;
      } else {
        ++failed;
        std::cout << "FAIL " << json(describe(c)).dump() << ": "
                  << (problem.empty() ? "passes now; remove it from the expected failures" : problem) << "\n";
      }
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed ? 1 : 0;
}
