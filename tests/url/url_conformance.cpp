// Runs the URL parser over files in the web-platform-tests format (urltestdata.json,
// toascii.json) and prints each failing case, then "N passed, N failed".
//   url-conformance [--expected-failures FILE] FILE...
// FILE of expected failures: one input per line as a JSON string, then a reason; such a
// case counts as passed only while it still fails, so a fixed case is noticed.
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

std::string describe(const json& c) { return c.value("input", std::string{}) + (c.contains("base") && c["base"].is_string() ? "  (base " + c["base"].get<std::string>() + ")" : ""); }

// The differences between the parsed URL and the case, or "" when it matches.
std::string check_url_case(const json& c) {
  std::optional<Url> base_url;
  const Url* base = nullptr;
  if (c.contains("base") && c["base"].is_string()) {
    base_url = stashwell::url::parse(c["base"].get<std::string>());
    if (!base_url) return c.value("failure", false) ? "" : "base does not parse";
    base = &*base_url;
  }
  auto url = stashwell::url::parse(c["input"].get<std::string>(), base);
  if (c.value("failure", false)) return url ? "parsed as " + url->href() + ", expected failure" : "";
  if (!url) return "failed to parse";
  std::string diffs;
  auto cmp = [&](const char* name, const std::string& got) {
    if (c.contains(name) && c[name].get<std::string>() != got) {
      diffs += std::string(" ") + name + ": got \"" + got + "\" want \"" + c[name].get<std::string>() + "\";";
    }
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
  auto url = stashwell::url::parse("https://" + c["input"].get<std::string>() + "/x");
  if (c["output"].is_null()) return url ? "parsed with host " + url->hostname() + ", expected failure" : "";
  if (!url) return "failed to parse";
  std::string want = c["output"].get<std::string>();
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
      std::string problem = c.contains("output") ? check_toascii_case(c) : check_url_case(c);
      bool expected = expected_failures.count(c["input"].get<std::string>()) > 0;
      if (problem.empty() && !expected) {
        ++passed;
      } else if (!problem.empty() && expected) {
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
