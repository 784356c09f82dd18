/*
 * Compiles a glob pattern into tokens and matches labels against it. compile_glob makes one
 * Literal token per byte, so a multi-byte character becomes several. It makes AnyChar, CharSet,
 * AnySequence and RecursiveSequence tokens for "?", "[...]", "*" and "**", and records whether any
 * wildcard or "**" occurred. glob_matches compares a pattern without wildcards byte by byte, and
 * otherwise fills a reachability table over label positions and token indices. "/" and "\" both
 * count as separators and match each other; with no escape character, a backslash in a pattern is
 * a separator.
 */
#include "lib/glob/glob.h"

#include <vector>

#include "lib/utf8/utf8.h"

namespace stashwell::glob {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Decodes one UTF-8 character at `text[pos]`. A byte that does not start a well-formed
// sequence stands for itself, mapped into U+DC80..U+DCFF so that it cannot equal a
// real character but still equals the same byte elsewhere.
char32_t decode(std::string_view text, std::size_t pos, std::size_t& length) {
  const utf8::Decoded d = utf8::decode(text, pos);
  if (d.valid) {
    length = d.length;
    return d.code_point;
  }
  length = 1;
  return 0xDC00 + static_cast<unsigned char>(text[pos]);
}

// pos is a byte offset into the pattern.
Error error_at(std::string_view pattern, std::size_t pos, std::string_view what) {
  return Error{"invalid glob pattern \"" + std::string(pattern) + "\": " + std::string(what) +
               " at position " + std::to_string(pos)};
}

// Membership in any range, flipped by negation: "[!a-c]" rejects "b" and accepts "d".
bool set_contains(const GlobToken& token, char32_t cp) {
  bool in = false;
  for (const auto& r : token.ranges) {
    if (cp >= r.first && cp <= r.last) {
      in = true;
      break;
    }
  }
  return in != token.negated;
}

}  // namespace

Result<GlobPattern> compile_glob(std::string_view pattern) {
  GlobPattern out;
  out.source = std::string(pattern);
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '*') {
      // Counts the whole run of stars so "***" is rejected as one error at its first star.
      std::size_t run = 1;
      while (i + run < pattern.size() && pattern[i + run] == '*') ++run;
      if (run >= 3) return error_at(pattern, i, "three or more \"*\" in a row");
      if (run == 2) {
        const bool starts = i == 0 || is_separator(pattern[i - 1]);
        const bool ends = i + 2 == pattern.size() || is_separator(pattern[i + 2]);
        if (!starts || !ends) return error_at(pattern, i, "\"**\" is not a whole path component");
        GlobToken t;
        t.kind = GlobToken::Kind::RecursiveSequence;
        out.tokens.push_back(std::move(t));
        // The separator that follows stays an ordinary Literal token, which glob_matches may skip
        // over.
        out.recursive = true;
      } else {
        GlobToken t;
        t.kind = GlobToken::Kind::AnySequence;
        out.tokens.push_back(std::move(t));
      }
      out.wildcard = true;
      i += run;
      continue;
    }
    if (c == '?') {
      GlobToken t;
      t.kind = GlobToken::Kind::AnyChar;
      out.tokens.push_back(std::move(t));
      out.wildcard = true;
      ++i;
      continue;
    }
    if (c == '[') {
      const std::size_t open = i;
      GlobToken t;
      t.kind = GlobToken::Kind::CharSet;
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '!') {
        t.negated = true;
        ++j;
      }
      bool closed = false;
      bool first = true;
      while (j < pattern.size()) {
        // A "]" right after "[" or "[!" is a member, as in common glob syntax.
        if (pattern[j] == ']' && !first) {
          closed = true;
          ++j;
          break;
        }
        first = false;
        // Set members and range ends are whole UTF-8 characters. A "-" right before "]" is a
        // member, so "[a-]" holds "a" and "-", while "[z-a]" fails at the "-".
        std::size_t len = 0;
        const char32_t lo = decode(pattern, j, len);
        j += len;
        char32_t hi = lo;
        if (j + 1 < pattern.size() && pattern[j] == '-' && pattern[j + 1] != ']') {
          hi = decode(pattern, j + 1, len);
          if (hi < lo) return error_at(pattern, j, "reversed range in a set");
          j += 1 + len;
        }
        t.ranges.push_back({lo, hi});
      }
      // The error points at the opening bracket.
      if (!closed) return error_at(pattern, open, "\"[\" without a closing \"]\"");
      out.tokens.push_back(std::move(t));
      out.wildcard = true;
      i = j;
      continue;
    }
    GlobToken t;
    t.kind = GlobToken::Kind::Literal;
    // One token per byte of the pattern.
    t.literal = c;
    out.tokens.push_back(std::move(t));
    ++i;
  }
  return out;
}

bool glob_matches(const GlobPattern& pattern, std::string_view label) {
  const auto& tokens = pattern.tokens;
  // Without wildcards every token is a one-byte Literal, so the lengths must agree and the bytes
  // are compared in turn: "a/b" matches "a\b".
  if (!pattern.wildcard) {
    if (tokens.size() != label.size()) return false;
    for (std::size_t i = 0; i < label.size(); ++i) {
      const char p = tokens[i].literal;
      if (p != label[i] && !(is_separator(p) && is_separator(label[i]))) return false;
    }
    return true;
  }

  // Reachability over (label position, token index). Every step moves forward in the
  // label or in the tokens, so one pass in order settles each cell once: O(n * m).
  const std::size_t n = label.size();
  const std::size_t m = tokens.size();
  const std::size_t width = m + 1;
  // at(p, t) is 1 when the first p label bytes can be consumed by the first t tokens; the table
  // has (n+1)*(m+1) cells.
  std::vector<unsigned char> reach((n + 1) * width, 0);
  auto at = [&](std::size_t p, std::size_t t) -> unsigned char& { return reach[p * width + t]; };
  at(0, 0) = 1;
  for (std::size_t p = 0; p <= n; ++p) {
    for (std::size_t t = 0; t < m; ++t) {
      if (!at(p, t)) continue;
      const GlobToken& tok = tokens[t];
      switch (tok.kind) {
        case GlobToken::Kind::Literal:
          if (p < n && (label[p] == tok.literal ||
                        (is_separator(tok.literal) && is_separator(label[p])))) {
            at(p + 1, t + 1) = 1;
          }
          break;
        case GlobToken::Kind::AnyChar:
        case GlobToken::Kind::CharSet: {
          // "?" and sets take one whole UTF-8 character but never a separator, even when a set's
          // range covers it.
          if (p >= n || is_separator(label[p])) break;
          std::size_t len = 0;
          const char32_t cp = decode(label, p, len);
          if (tok.kind == GlobToken::Kind::AnyChar || set_contains(tok, cp)) at(p + len, t + 1) = 1;
          break;
        }
        case GlobToken::Kind::AnySequence:
          // "*" may end here, or take one more non-separator character and stay on the same token.
          at(p, t + 1) = 1;
          if (p < n && !is_separator(label[p])) {
            std::size_t len = 0;
            decode(label, p, len);
            at(p + len, t) = 1;
          }
          break;
        case GlobToken::Kind::RecursiveSequence:
          at(p, t + 1) = 1;
          // "**/" also stands for no component at all: "a/**/b" matches "a/b". Only
          // where a component starts, so the run "**" took never ends inside one.
          if ((p == 0 || is_separator(label[p - 1])) && t + 1 < m && tokens[t + 1].kind == GlobToken::Kind::Literal &&
              is_separator(tokens[t + 1].literal)) {
            at(p, t + 2) = 1;
          }
          // Unlike "*", "**" also takes separators, one byte at a time.
          if (p < n) at(p + 1, t) = 1;
          break;
      }
    }
  }
  // A match needs the whole label and every token consumed.
  return at(n, m) != 0;
}

}  // namespace stashwell::glob
