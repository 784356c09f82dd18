// The embedded local front end: a perfect-hash table of Brotli-compressed files keyed
// by path, with content-security-policy hash lists, all static data generated at build
// time (tools/), and the AssetProvider through which the shell reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace stashwell::shell {
class ShellApp;
}

namespace stashwell::context {

// One file of the front end: its path ("/index.html") and its Brotli stream.
struct AssetEntry {
  std::string_view path;
  std::span<const std::uint8_t> compressed;
};

// A content-security-policy hash source prepared at build time ("'sha256-...'").
struct CspHashEntry {
  std::string_view source;
};

// One page's list of hashes in page_csp_map.
struct PageCspEntry {
  std::string_view path;
  std::span<const CspHashEntry> hashes;
};

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

// A map generated at build time whose lookups need no probing. `Entry` has a `path`
// member that is its key.
template <class Entry>
struct PerfectHashMap {
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;
  std::uint64_t hash_key = 0;
};

// The table refers to static data only and owns no memory.
struct AssetTable {
  PerfectHashMap<AssetEntry> asset_map;
  std::span<const CspHashEntry> global_csp_hashes;
  PerfectHashMap<PageCspEntry> page_csp_map;
};

// The program's own table, generated from frontend-dist at build time.
AssetTable embedded_asset_table();

// The shell's interface to the asset table.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // Called once at the ready event; does nothing.
  virtual void prepare(shell::ShellApp& app) const = 0;
  // The decoded file under `key`, a new buffer on every call; nothing when absent or
  // when the stored stream does not decode.
  virtual std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const = 0;
  // Every entry in slot order with its stored (compressed) bytes.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate_assets() const = 0;
  // The global hashes, then the page's.
  virtual std::vector<CspHashEntry> page_csp_hashes(std::string_view page) const = 0;
};

// An AssetTable moved into a heap block of its own, behind the AssetProvider operations.
class EmbeddedAssetProvider final : public AssetProvider {
 public:
  explicit EmbeddedAssetProvider(AssetTable table);
  void prepare(shell::ShellApp& app) const override;
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate_assets() const override;
  std::vector<CspHashEntry> page_csp_hashes(std::string_view page) const override;
  const AssetTable& table() const { return *table_; }

 private:
  std::unique_ptr<AssetTable> table_;
};

// The perfect-hash lookup: one SipHash-1-3 (128-bit, k0 = 0, k1 = hash_key) and one
// comparison. Nothing when the key is absent.
template <class Entry>
const Entry* perfect_hash_lookup(const PerfectHashMap<Entry>& map, std::string_view key);

}  // namespace stashwell::context
