// Runs URL pattern test files (the JSON format of urlpatterntestdata.json) against the
// library: creation, the pattern strings, test() and exec().
//
//   urlpattern-conformance [--expected-failures FILE] DATA.json...
//
// Prints one line per failing case and last "N passed, N failed, N skipped"; a case
// listed in the expected-failures file (lines "INDEX reason", "#" comments) is run, and
// reported as skipped with its reason while it still fails; if it passes it is a failure,
// so the list cannot go stale. Exit status 1 when any case failed.
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "lib/url/url.h"
#include "lib/urlpattern/detail.h"
#include "lib/urlpattern/urlpattern.h"

namespace {

using nlohmann::json;
using stashwell::urlpattern::ComponentName;
using stashwell::urlpattern::UrlPattern;
using stashwell::urlpattern::UrlPatternComponentResult;
using stashwell::urlpattern::UrlPatternInit;
using stashwell::urlpattern::UrlPatternInput;
using stashwell::urlpattern::UrlPatternOptions;
using stashwell::urlpattern::UrlPatternResult;

// Index i here must name the same component as ComponentName(i), which run_case casts to, and as
// slot i in result_component; both loops run over exactly these eight.
const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

// The data is JavaScript strings: a lone surrogate escape becomes U+FFFD, as the
// conversion to USVString does before the API sees it.
std::string replace_lone_surrogates(const std::string& text) {
  // Reads four hex digits starting at at into v, so "D83D" gives 0xD83D; returns false if fewer
  // than four characters remain or any of them is not a hex digit.
  auto hex4 = [&](std::size_t at, unsigned& v) {
    if (at + 4 > text.size()) return false;
    v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const char c = text[i];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  // A backslash in the last position has nothing after it and is copied as it stands.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    unsigned v = 0;
    if (text[i + 1] == 'u' && hex4(i + 2, v) && v >= 0xD800 && v <= 0xDFFF) {
      unsigned low = 0;
      if (v <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
          hex4(i + 8, low) && low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
      continue;
    }
    out.append(text, i, 2);
    ++i;
  }
  return out;
}

// Copies each listed member the JSON object has. Absent members stay unset, other keys are
// ignored, and a member that is not a string sets problem and gives nullopt.
std::optional<UrlPatternInit> to_init(const json& j, std::string& problem) {
  UrlPatternInit init;
  const std::pair<const char*, std::optional<std::string> UrlPatternInit::*> fields[] = {
      {"protocol", &UrlPatternInit::protocol}, {"username", &UrlPatternInit::username},
      {"password", &UrlPatternInit::password}, {"hostname", &UrlPatternInit::hostname},
      {"port", &UrlPatternInit::port},         {"pathname", &UrlPatternInit::pathname},
      {"search", &UrlPatternInit::search},     {"hash", &UrlPatternInit::hash},
      {"baseURL", &UrlPatternInit::base_url}};
  for (const auto& [name, member] : fields) {
    if (!j.contains(name)) continue;
    if (!j[name].is_string()) {
      problem = std::string("member ") + name + " is not a string";
      return std::nullopt;
    }
    init.*member = j[name].get<std::string>();
  }
  return init;
}

// The reverse of to_init: writes only the members that are set, under the data's key names, so it
// can be compared with the inputs objects of a case.
json init_to_json(const UrlPatternInit& init) {
  json j = json::object();
  if (init.protocol) j["protocol"] = *init.protocol;
  if (init.username) j["username"] = *init.username;
  if (init.password) j["password"] = *init.password;
  if (init.hostname) j["hostname"] = *init.hostname;
  if (init.port) j["port"] = *init.port;
  if (init.pathname) j["pathname"] = *init.pathname;
  if (init.search) j["search"] = *init.search;
  if (init.hash) j["hash"] = *init.hash;
  if (init.base_url) j["baseURL"] = *init.base_url;
  return j;
}

// The outcome of one construction: pattern is set on success, otherwise error holds the message.
struct Created {
  std::optional<UrlPattern> pattern;
  std::string error;
  std::optional<std::string> base_url;  // the base the pattern was made with, if any
};

// The constructor's overloads: (), (input), (input, options), (input, baseURL),
// (input, baseURL, options). Anything else fails the way the bindings would.
Created create_from_arguments(const json& args) {
  Created out;
  // With no arguments the input is an empty init, so () acts as ({}).
  json input = args.size() > 0 ? args[0] : json::object();
  std::optional<std::string> base;
  UrlPatternOptions options;
  bool bad_arguments = false;
  // Options that are not an object match no overload. An ignoreCase that is not a bool makes
  // get<bool> throw a json::exception, which main reports as a malformed case.
  auto read_options = [&](const json& o) {
    if (!o.is_object()) {
      bad_arguments = true;
      return;
    }
    if (o.contains("ignoreCase")) options.ignore_case = o["ignoreCase"].get<bool>();
  };
  // A string second argument is the base, and a third is the options. Any other second argument is
  // taken as the options.
  if (args.size() >= 2) {
    if (args[1].is_string()) {
      base = args[1].get<std::string>();
      if (args.size() >= 3) read_options(args[2]);
    } else {
      read_options(args[1]);
      if (args.size() >= 3) bad_arguments = true;  // options then a base: no such overload
    }
  }
  if (bad_arguments) {
    out.error = "no constructor overload takes these arguments";
    return out;
  }
  if (input.is_string()) {
    auto r = UrlPattern::create(input.get<std::string>(),
                                base ? std::optional<std::string_view>(*base) : std::nullopt,
                                options);
    if (!r) {
      out.error = r.error().message;
      return out;
    }
    out.pattern = std::move(r.value());
    // The base is recorded so that default_pattern_component can derive the components the case
    // leaves out.
    out.base_url = base;
    return out;
  }
  std::string problem;
  auto init = to_init(input, problem);
  if (!init) {
    out.error = problem;
    return out;
  }
  if (base) {
    // An init carries its own base URL; a second one is refused.
    out.error = "a base URL given with an init";
    return out;
  }
  auto r = UrlPattern::create(*init, options);
  if (!r) {
    out.error = r.error().message;
    return out;
  }
  out.pattern = std::move(r.value());
  // For an init, the base is the init's own baseURL member, if it has one.
  out.base_url = init->base_url;
  return out;
}

// What a component's pattern string is when the case does not list it: taken from the
// base URL when the pattern had one (empty there means "*"), else "*".
std::string default_pattern_component(const char* component,
                                      const std::optional<std::string>& base_url) {
  if (!base_url) return "*";
  auto base = stashwell::url::parse(*base_url);
  if (!base) return "*";
  std::string v;
  const std::string c = component;
  if (c == "protocol") v = base->scheme;
  else if (c == "hostname") v = base->hostname();
  else if (c == "port") v = base->port_getter();
  else if (c == "pathname") v = base->pathname();
  else if (c == "search") v = base->query.value_or("");
  else if (c == "hash") v = base->fragment.value_or("");
  if (v.empty()) return "*";
  // The base's text goes through escape_pattern_string before it is compared as a pattern string.
  return stashwell::urlpattern::detail::escape_pattern_string(v);
}

json component_result_to_json(const UrlPatternComponentResult& r) {
  json groups = json::object();
  // A group that holds no value becomes JSON null, so it can be compared with the data's null
  // groups.
  for (const auto& [name, value] : r.groups) groups[name] = value ? json(*value) : json(nullptr);
  return json{{"input", r.input}, {"groups", groups}};
}

// i must be 0 to 7, in the order of kComponents.
const UrlPatternComponentResult& result_component(const UrlPatternResult& r, int i) {
  const UrlPatternComponentResult* all[] = {&r.protocol, &r.username, &r.password, &r.hostname,
                                            &r.port,     &r.pathname, &r.search,   &r.hash};
  return *all[i];
}

// Runs one case; returns the empty string when it passes, else what went wrong.
std::string run_case(const json& c) {
  // A case without "pattern" is constructed with no arguments.
  const json args = c.value("pattern", json::array());
  const Created created = create_from_arguments(args);
  const json expected_obj = c.contains("expected_obj") ? c["expected_obj"] : json();
  // When an error is expected, the case passes only if construction failed; nothing else is
  // checked.
  if (expected_obj.is_string() && expected_obj.get<std::string>() == "error") {
    if (created.pattern) return "created, but an error was expected";
    return "";
  }
  if (!created.pattern) return "creation failed: " + created.error;
  const UrlPattern& pattern = *created.pattern;

  std::vector<std::string> exactly_empty;
  if (c.contains("exactly_empty_components")) {
    exactly_empty = c["exactly_empty_components"].get<std::vector<std::string>>();
  }
  auto is_exactly_empty = [&](const std::string& name) {
    return std::find(exactly_empty.begin(), exactly_empty.end(), name) != exactly_empty.end();
  };

  std::ostringstream problems;
  if (expected_obj.is_object()) {
    // The expected pattern string for each component comes from the first of these that applies:
    // expected_obj; the exactly-empty list (""); the init argument's own text; the base-derived
    // default. Example: pattern [{"pathname":"/foo"}] with expected_obj {} expects pathname "/foo"
    // and "*" everywhere else.
    for (int i = 0; i < 8; ++i) {
      const char* name = kComponents[i];
      std::string expected;
      if (expected_obj.contains(name)) {
        expected = expected_obj[name].get<std::string>();
      } else if (is_exactly_empty(name)) {
        expected = "";
      } else if (args.size() > 0 && args[0].is_object() && args[0].contains(name)) {
        expected = args[0][name].get<std::string>();
      } else {
        expected = default_pattern_component(name, created.base_url);
        // username and password are "*" whenever the case does not give them, base or not.
        if (std::string(name) == "username" || std::string(name) == "password") expected = "*";
      }
      const std::string& actual = pattern.component(static_cast<ComponentName>(i));
      if (actual != expected) {
        problems << name << " is \"" << actual << "\", expected \"" << expected << "\"; ";
      }
    }
  }

  // Without inputs, only the pattern strings are checked.
  if (!c.contains("inputs")) return problems.str();
  const json inputs = c["inputs"];
  const json expected_match = c.contains("expected_match") ? c["expected_match"] : json();

  // exec() and test() with the case's arguments.
  bool errored = false;
  std::string error;
  std::optional<UrlPatternResult> result;
  std::optional<bool> tested;
  // A string input may carry a base string as its second entry. exec() and test() both run, and if
  // either fails the case counts as errored, with exec()'s message taking precedence.
  const json first = inputs.size() > 0 ? inputs[0] : json::object();
  if (first.is_string()) {
    std::optional<std::string> base;
    if (inputs.size() > 1) base = inputs[1].get<std::string>();
    const auto b = base ? std::optional<std::string_view>(*base) : std::nullopt;
    auto r = pattern.exec(first.get<std::string>(), b);
    auto t = pattern.test(first.get<std::string>(), b);
    if (!r || !t) {
      errored = true;
      error = !r ? r.error().message : t.error().message;
    } else {
      result = std::move(r.value());
      tested = t.value();
    }
  } else {
    std::string problem;
    auto init = to_init(first, problem);
    // An init followed by any further input entry is refused, like a to_init failure.
    if (!init || inputs.size() > 1) {
      // An init with a base URL string is refused, as the Standard says.
      errored = true;
      error = init ? "a base URL given with an init" : problem;
    } else {
      auto r = pattern.exec(*init);
      auto t = pattern.test(*init);
      if (!r || !t) {
        errored = true;
        error = !r ? r.error().message : t.error().message;
      } else {
        result = std::move(r.value());
        tested = t.value();
      }
    }
  }

  // When an error is expected, only whether matching errored is checked.
  if (expected_match.is_string() && expected_match.get<std::string>() == "error") {
    if (!errored) problems << "matching succeeded, but an error was expected; ";
    return problems.str();
  }
  if (errored) {
    problems << "matching failed: " << error << "; ";
    return problems.str();
  }
  // tested is set on every path that did not error, so value() does not throw here.
  if (tested.value() != result.has_value()) problems << "test() and exec() disagree; ";
  // A missing expected_match reads as null, which means no match is expected.
  if (expected_match.is_null()) {
    if (result) problems << "matched, but no match was expected; ";
    return problems.str();
  }
  if (!result) {
    problems << "no match, but a match was expected; ";
    return problems.str();
  }
  // Expected inputs default to the case's own inputs. The actual ones are rebuilt from exec()'s
  // result, strings as strings and inits via init_to_json.
  json expected_inputs = expected_match.contains("inputs") ? expected_match["inputs"] : inputs;
  json actual_inputs = json::array();
  for (const UrlPatternInput& in : result->inputs) {
    if (const auto* s = std::get_if<std::string>(&in)) {
      actual_inputs.push_back(*s);
    } else {
      actual_inputs.push_back(init_to_json(std::get<UrlPatternInit>(in)));
    }
  }
  if (actual_inputs != expected_inputs) {
    problems << "inputs are " << actual_inputs.dump() << ", expected " << expected_inputs.dump()
             << "; ";
  }
  for (int i = 0; i < 8; ++i) {
    const char* name = kComponents[i];
    json expected;
    if (expected_match.contains(name)) {
      expected = expected_match[name];
    } else if (is_exactly_empty(name)) {
      expected = json{{"input", ""}, {"groups", json::object()}};
    } else {
      // An unlisted component that is not exactly empty is expected to match "" with a single
      // group "0" holding "", as a "*" component does.
      expected = json{{"input", ""}, {"groups", json{{"0", ""}}}};
    }
    const json actual = component_result_to_json(result_component(*result, i));
    if (actual != expected) {
      problems << name << " result " << actual.dump() << ", expected " << expected.dump() << "; ";
    }
  }
  return problems.str();
}

// ok is false only when the file cannot be opened. Empty lines, lines starting with "#" and lines
// that do not start with a number are skipped. The reason keeps its leading space, and a repeated
// index keeps the last reason.
std::map<std::size_t, std::string> read_expected_failures(const std::string& path, bool& ok) {
  std::map<std::size_t, std::string> out;
  std::ifstream in(path);
  ok = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::size_t index = 0;
    if (!(ls >> index)) continue;
    std::string reason;
    std::getline(ls, reason);
    out[index] = reason;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::map<std::size_t, std::string> expected_failures;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A --expected-failures given as the last argument is taken as a data file, and a second one
    // replaces the first list.
    if (a == "--expected-failures" && i + 1 < argc) {
      bool ok = false;
      expected_failures = read_expected_failures(argv[++i], ok);
      if (!ok) {
        std::cerr << "cannot read " << argv[i] << "\n";
        return 2;
      }
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::cerr << "usage: urlpattern-conformance [--expected-failures FILE] DATA.json...\n";
    // Exit status 2 is kept for usage, read and parse problems, apart from the 1 for failed cases.
    return 2;
  }
  std::size_t passed = 0, failed = 0, skipped = 0;
  for (const auto& file : files) {
    std::ifstream in(file);
    if (!in) {
      std::cerr << "cannot read " << file << "\n";
      return 2;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    json data;
    try {
      // Surrogates are replaced before parsing so that the JSON parser only ever sees valid
      // surrogate pairs.
      data = json::parse(replace_lone_surrogates(buffer.str()));
    } catch (const json::exception& e) {
      std::cerr << file << ": " << e.what() << "\n";
      return 2;
    }
    // Indices restart at 0 in each file and count only object entries, so one expected-failures
    // list applies by position to every file given.
    std::size_t index = 0;
    for (const json& c : data) {
      if (!c.is_object()) continue;  // comments are strings
      std::string problem;
      try {
        // A case whose members have the wrong JSON types throws inside run_case; it is counted as
        // failing, not stopping the run.
        problem = run_case(c);
      } catch (const json::exception& e) {
        problem = std::string("malformed case: ") + e.what();
      }
      const auto expected = expected_failures.find(index);
      const std::string label = "case " + std::to_string(index) + " " + c["pattern"].dump();
      // A listed case still runs. If it now passes it counts as failed, so a stale entry shows up;
      // if it still fails it is skipped with both its reason and the problem.
      if (expected != expected_failures.end()) {
        if (problem.empty()) {
          std::cout << "FAIL " << label << ": passes but is listed as an expected failure\n";
          ++failed;
        } else {
          std::cout << "SKIP " << label << ":" << expected->second << " (" << problem << ")\n";
          ++skipped;
        }
      } else if (problem.empty()) {
        ++passed;
      } else {
        std::cout << "FAIL " << label << " inputs " << c.value("inputs", json()).dump() << ": "
                  << problem << "\n";
        ++failed;
      }
      ++index;
    }
  }
  std::cout << passed << " passed, " << failed << " failed";
  // The skipped count is printed only when it is nonzero.
  if (skipped) std::cout << ", " << skipped << " skipped";
  std::cout << "\n";
  return failed ? 1 : 0;
}
