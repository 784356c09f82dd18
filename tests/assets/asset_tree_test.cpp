// A table generated from a folder of a few hundred files: every file is found under its
// key and decodes to its bytes, every other key is absent, and each lookup reads one slot.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/embedded_assets.h"
#include "assets/perfect_hash.h"

namespace stashwell::context {
AssetTable tree_asset_table();  // generated from ASSET_TREE_DIR
}

namespace stashwell::context {
namespace {

namespace fs = std::filesystem;

struct Tree {
  std::map<std::string, std::vector<std::uint8_t>> files;  // key -> bytes
  std::set<std::string> folders;                          // keys of the folders
};

const Tree& tree() {
  static const Tree t = [] {
    Tree t;
    const fs::path root = ASSET_TREE_DIR;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const std::u8string rel = e.path().lexically_relative(root).generic_u8string();
      std::string key(1, '/');
      key.append(rel.begin(), rel.end());
      if (e.is_directory()) {
        t.folders.insert(key);
        continue;
      }
      std::ifstream in(e.path(), std::ios::binary);
      t.files[key].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return t;
  }();
  return t;
}

TEST(AssetTree, TheFixtureIsWhatTheTestNeeds) {
  EXPECT_GE(tree().files.size(), 300u);
  EXPECT_GT(tree().folders.size(), 10u);
  std::size_t large = 0;
  for (const auto& [key, bytes] : tree().files) large += bytes.size() > 8192;
  EXPECT_GT(large, 0u);
}

TEST(AssetTree, EveryFileIsInItsOwnSlotAndDecodesWhole) {
  const AssetTable table = tree_asset_table();
  const EmbeddedAssetProvider provider(table);
  const auto& map = table.asset_map;
  ASSERT_EQ(map.entries.size(), tree().files.size());
  EXPECT_EQ(map.displacements.size(), (map.entries.size() + 4) / 5);

  std::set<std::uint32_t> slots;
  for (const auto& [key, bytes] : tree().files) {
    const auto slot = perfect_hash_slot(map, key);
    ASSERT_TRUE(slot) << key;
    slots.insert(*slot);
    // The lookup's answer is the entry in that one slot, so it hashed once and compared once.
    EXPECT_EQ(map.entries[*slot].path, key);
    EXPECT_EQ(perfect_hash_lookup(map, key), &map.entries[*slot]);
    const auto decoded = provider.get_asset(key);
    ASSERT_TRUE(decoded) << key;
    EXPECT_EQ(*decoded, bytes) << key;
  }
  EXPECT_EQ(slots.size(), tree().files.size());
}

TEST(AssetTree, OtherKeysAreAbsent) {
  const AssetTable table = tree_asset_table();
  const EmbeddedAssetProvider provider(table);
  std::vector<std::string> absent = {"", "/", "//", "/missing"};
  for (const std::string& f : tree().folders) {
    absent.push_back(f);
    absent.push_back(f + "/");
  }
  for (const auto& [key, bytes] : tree().files) {
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::string k : {key.substr(1), upper, key + "?x=1", key + "#f", key + "/", "/" + key, key.substr(0, key.size() - 1)}) {
      if (!tree().files.count(k)) absent.push_back(k);
    }
  }
  for (const std::string& k : absent) {
    if (tree().files.count(k)) continue;
    const auto slot = perfect_hash_slot(table.asset_map, k);
    ASSERT_TRUE(slot);
    EXPECT_NE(table.asset_map.entries[*slot].path, k);
    EXPECT_EQ(perfect_hash_lookup(table.asset_map, k), nullptr) << k;
    EXPECT_FALSE(provider.get_asset(k)) << k;
  }
}

TEST(AssetTree, IterationVisitsEveryFileOnceInSlotOrder) {
  const AssetTable table = tree_asset_table();
  const auto all = EmbeddedAssetProvider(table).iterate_assets();
  ASSERT_EQ(all.size(), table.asset_map.entries.size());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].first, table.asset_map.entries[i].path);
    EXPECT_EQ(all[i].second.data(), table.asset_map.entries[i].compressed.data());
    seen.emplace(all[i].first);
  }
  EXPECT_EQ(seen.size(), tree().files.size());
}

}  // namespace
}  // namespace stashwell::context
