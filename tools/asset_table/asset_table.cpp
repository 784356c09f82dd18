// Build-time generator of the embedded asset table: reads every file under a folder,
// compresses it with Brotli, places the keys in a minimal perfect-hash map and writes
// the static tables as one C++ source file.
//
//   stashwell_asset_table INPUT_DIR OUTPUT_CPP [FUNCTION_NAME]
//
// FUNCTION_NAME (default embedded_asset_table) names the function in
// stashwell::context that returns the table.
#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "assets/perfect_hash.h"

namespace fs = std::filesystem;
using stashwell::context::Displacement;
using stashwell::context::KeyHashes;

namespace {

struct Asset {
  std::string key;  // "/" + path relative to the folder, "/" separated
  std::vector<std::uint8_t> compressed;
};

struct Placement {
  std::uint64_t hash_key = 0;
  std::vector<Displacement> displacements;
  std::vector<std::uint32_t> slot_of;  // per key, in key order
};

// Average keys per bucket: small buckets keep the pair search short.
constexpr std::size_t kKeysPerBucket = 5;
constexpr int kHashKeyAttempts = 1000;

// Reproducible key candidates: the same folder always gives the same table.
std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

bool read_file(const fs::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool compress(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) return false;
  output.resize(size);
  if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, input.size(), input.data(), &size, output.data())) {
    return false;
  }
  output.resize(size);
  return true;
}

// Tries to place every key with this hash key. Buckets are filled largest first, and each
// takes the smallest pair (d1, then d2) that sends all its keys to distinct free slots.
bool try_place(const std::vector<Asset>& assets, std::uint64_t hash_key, Placement& out) {
  const auto m = static_cast<std::uint32_t>(assets.size());
  const auto n = static_cast<std::uint32_t>((assets.size() + kKeysPerBucket - 1) / kKeysPerBucket);
  std::vector<KeyHashes> hashes;
  hashes.reserve(m);
  for (const Asset& a : assets) hashes.push_back(stashwell::context::hash_map_key(hash_key, a.key));

  std::vector<std::vector<std::uint32_t>> buckets(n);
  for (std::uint32_t i = 0; i < m; ++i) buckets[stashwell::context::bucket_of(hashes[i], n)].push_back(i);
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t b = 0; b < n; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return buckets[a].size() > buckets[b].size(); });

  out.hash_key = hash_key;
  out.displacements.assign(n, Displacement{0, 0});
  out.slot_of.assign(m, 0);
  std::vector<bool> taken(m, false);
  // Slots claimed by the pair under trial, marked with the trial's number.
  std::vector<std::uint64_t> trial_mark(m, 0);
  std::uint64_t trial = 0;
  std::vector<std::uint32_t> slots;

  for (std::uint32_t b : order) {
    const std::vector<std::uint32_t>& keys = buckets[b];
    if (keys.empty()) break;  // sorted by size: the rest are empty too
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < m && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < m && !placed; ++d2) {
        ++trial;
        slots.clear();
        bool fits = true;
        for (std::uint32_t k : keys) {
          const std::uint32_t s = stashwell::context::displaced_slot(hashes[k], Displacement{d1, d2}, m);
          if (taken[s] || trial_mark[s] == trial) {
            fits = false;
            break;
          }
          trial_mark[s] = trial;
          slots.push_back(s);
        }
        if (!fits) continue;
        for (std::size_t i = 0; i < keys.size(); ++i) {
          taken[slots[i]] = true;
          out.slot_of[keys[i]] = slots[i];
        }
        out.displacements[b] = Displacement{d1, d2};
        placed = true;
      }
    }
    if (!placed) return false;
  }
  return true;
}

// A C++ string literal for arbitrary bytes; octal escapes end after three digits, so the
// next character can never be taken into the escape.
std::string cpp_string_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string hex64(std::uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%016llxULL", static_cast<unsigned long long>(v));
  return buf;
}

std::string render(const std::vector<Asset>& assets, const Placement& p, const std::string& function) {
  std::vector<const Asset*> by_slot(assets.size());
  for (std::size_t i = 0; i < assets.size(); ++i) by_slot[p.slot_of[i]] = &assets[i];

  std::ostringstream o;
  o << "// Generated by stashwell_asset_table; do not edit.\n"
    << "#include \"assets/embedded_assets.h\"\n\n"
    << "namespace stashwell::context {\n"
    << "namespace {\n\n";
  for (std::size_t s = 0; s < by_slot.size(); ++s) {
    const std::vector<std::uint8_t>& bytes = by_slot[s]->compressed;
    o << "constexpr std::uint8_t asset_" << s << "[" << bytes.size() << "] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      o << (i % 16 == 0 ? "\n   " : "") << ' ' << static_cast<unsigned>(bytes[i]) << ',';
    }
    o << "\n};\n";
  }
  if (!assets.empty()) {
    o << "\nconstexpr AssetEntry asset_entries[] = {\n";
    for (std::size_t s = 0; s < by_slot.size(); ++s) {
      o << "    {std::string_view(" << cpp_string_literal(by_slot[s]->key) << ", " << by_slot[s]->key.size() << "), asset_" << s
        << "},\n";
    }
    o << "};\n\nconstexpr Displacement asset_displacements[] = {\n";
    for (const Displacement& d : p.displacements) o << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
    o << "};\n";
  }
  o << "\n}  // namespace\n\n"
    << "AssetTable " << function << "() {\n"
    << "  AssetTable table;\n";
  if (!assets.empty()) {
    o << "  table.asset_map.displacements = asset_displacements;\n"
      << "  table.asset_map.entries = asset_entries;\n";
  }
  o << "  table.asset_map.hash_key = " << hex64(p.hash_key) << ";\n"
    << "  table.page_csp_map.hash_key = " << hex64(p.hash_key) << ";\n"
    << "  return table;\n"
    << "}\n\n"
    << "}  // namespace stashwell::context\n";
  return o.str();
}

bool is_identifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: stashwell_asset_table INPUT_DIR OUTPUT_CPP [FUNCTION_NAME]\n";
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path output = argv[2];
  const std::string function = argc == 4 ? argv[3] : "embedded_asset_table";
  if (!is_identifier(function)) {
    std::cerr << "stashwell_asset_table: not a function name: " << function << "\n";
    return 2;
  }
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::cerr << "stashwell_asset_table: not a folder: " << root.string() << "\n";
    return 1;
  }

  std::vector<Asset> assets;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    // generic_u8string: "/" separators and UTF-8 on every host.
    const std::u8string rel = it->path().lexically_relative(root).generic_u8string();
    Asset a;
    a.key.reserve(rel.size() + 1);
    a.key.push_back('/');
    a.key.append(rel.begin(), rel.end());
    std::vector<std::uint8_t> bytes;
    if (!read_file(it->path(), bytes) || !compress(bytes, a.compressed)) {
      std::cerr << "stashwell_asset_table: cannot read or compress " << it->path().string() << "\n";
      return 1;
    }
    assets.push_back(std::move(a));
  }
  if (ec) {
    std::cerr << "stashwell_asset_table: " << root.string() << ": " << ec.message() << "\n";
    return 1;
  }
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });

  Placement placement;
  std::uint64_t seed = 0;
  bool placed = false;
  for (int attempt = 0; attempt < kHashKeyAttempts && !placed; ++attempt) {
    placed = try_place(assets, splitmix64(seed), placement);
  }
  if (!placed) {
    std::cerr << "stashwell_asset_table: no perfect hash found for " << assets.size() << " files\n";
    return 1;
  }

  const std::string text = render(assets, placement, function);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "stashwell_asset_table: cannot write " << output.string() << "\n";
    return 1;
  }
  return 0;
}
