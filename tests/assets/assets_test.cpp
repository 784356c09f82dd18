// The program's own table (built from frontend-dist) and the provider's behaviour on it,
// on hand-made tables and on damaged streams.
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded_assets.h"
#include "assets/perfect_hash.h"

namespace stashwell::context {
namespace {

constexpr std::string_view kPage =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "  <head>\n"
    "    <meta charset=\"utf-8\" />\n"
    "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n"
    "    <title>Stashwell</title>\n"
    "  </head>\n"
    "  <body></body>\n"
    "</html>\n";

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> stored_page() {
  const auto span = embedded_asset_table().asset_map.entries[0].compressed;
  return {span.begin(), span.end()};
}

// A one-file table around `stream`: with one bucket and one slot, the pair (0, 0) places
// any key in slot 0.
struct OneFileTable {
  std::vector<std::uint8_t> stream;
  Displacement pair{0, 0};
  AssetEntry entry;
  AssetTable table;

  explicit OneFileTable(std::vector<std::uint8_t> s) : stream(std::move(s)) {
    entry = AssetEntry{"/index.html", stream};
    table.asset_map = PerfectHashMap<AssetEntry>{{&pair, 1}, {&entry, 1}, 0x1234};
  }
};

// One-shot decode with a generous output buffer, independent of the provider's streaming.
std::optional<std::vector<std::uint8_t>> reference_decode(const std::vector<std::uint8_t>& in) {
  std::vector<std::uint8_t> out(1 << 16);
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(in.size(), in.data(), &size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

TEST(EmbeddedAssets, KeysAreTakenExactlyAsGiven) {
  const EmbeddedAssetProvider provider(embedded_asset_table());
  struct Case {
    std::string_view key;
    bool found;
  };
  const Case cases[] = {
      {"/index.html", true},       {"index.html", false}, {"/INDEX.HTML", false}, {"/Index.html", false},
      {"/index.html?x=1", false},  {"/index.html#top", false}, {"/index.html/", false},
      {"/index.htm", false},       {"//index.html", false}, {"/%69ndex.html", false},
      {"/", false},                {"", false},
  };
  for (const Case& c : cases) {
    const auto got = provider.get_asset(c.key);
    ASSERT_EQ(got.has_value(), c.found) << "key \"" << c.key << "\"";
    if (got) {
      EXPECT_EQ(*got, bytes(kPage));
    }
  }
}

TEST(EmbeddedAssets, EveryCallDecodesIntoANewBuffer) {
  const EmbeddedAssetProvider provider(embedded_asset_table());
  const auto first = provider.get_asset("/index.html");
  const auto second = provider.get_asset("/index.html");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_NE(first->data(), second->data());
}

TEST(EmbeddedAssets, TheProgramsTableHoldsOnePage) {
  const AssetTable t = embedded_asset_table();
  ASSERT_EQ(t.asset_map.displacements.size(), 1u);
  EXPECT_EQ(t.asset_map.displacements[0].d1, 0u);
  EXPECT_EQ(t.asset_map.displacements[0].d2, 0u);
  ASSERT_EQ(t.asset_map.entries.size(), 1u);
  EXPECT_EQ(t.asset_map.entries[0].path, "/index.html");
  EXPECT_EQ(perfect_hash_slot(t.asset_map, "/index.html"), 0u);
  EXPECT_TRUE(t.global_csp_hashes.empty());
  EXPECT_TRUE(t.page_csp_map.displacements.empty());
  EXPECT_TRUE(t.page_csp_map.entries.empty());
  EXPECT_EQ(t.page_csp_map.hash_key, t.asset_map.hash_key);
}

// The stream header, read LSB first: WBITS, then the first meta-block's ISLAST and
// ISLASTEMPTY. A last, non-empty first meta-block means the stream holds exactly one.
TEST(EmbeddedAssets, StoredStreamHasA22BitWindowAndOneMetaBlock) {
  const std::vector<std::uint8_t> s = stored_page();
  ASSERT_FALSE(s.empty());
  const unsigned b = s[0];
  ASSERT_EQ(b & 1u, 1u);                 // not the 16-bit window
  EXPECT_EQ(17u + ((b >> 1) & 7u), 22u);  // 3-bit code n != 0: WBITS = 17 + n
  EXPECT_EQ((b >> 4) & 1u, 1u);          // ISLAST
  EXPECT_EQ((b >> 5) & 1u, 0u);          // ISLASTEMPTY
}

// The stream ends with its last meta-block: what follows is not the file's, even when it
// is a stream of its own, and does not make the decode fail.
TEST(EmbeddedAssets, BytesAfterACompleteStreamAreLeftUnread) {
  std::vector<std::uint8_t> twice = stored_page();
  const std::vector<std::uint8_t> again = stored_page();
  twice.insert(twice.end(), again.begin(), again.end());
  const OneFileTable t(twice);
  EXPECT_EQ(EmbeddedAssetProvider(t.table).get_asset("/index.html"), bytes(kPage));
}

TEST(EmbeddedAssets, IterationYieldsTheStoredBytes) {
  const AssetTable t = embedded_asset_table();
  const EmbeddedAssetProvider provider(t);
  const auto all = provider.iterate_assets();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].first, "/index.html");
  EXPECT_EQ(all[0].second.data(), t.asset_map.entries[0].compressed.data());  // borrowed, not copied
  EXPECT_EQ(all[0].second.size(), t.asset_map.entries[0].compressed.size());
  EXPECT_NE(std::vector<std::uint8_t>(all[0].second.begin(), all[0].second.end()), bytes(kPage));
}

TEST(EmbeddedAssets, NoContentSecurityHashes) {
  const EmbeddedAssetProvider provider(embedded_asset_table());
  EXPECT_TRUE(provider.page_csp_hashes("/index.html").empty());
  EXPECT_TRUE(provider.page_csp_hashes("").empty());
}

TEST(EmbeddedAssets, ProviderKeepsItsOwnCopyOfTheTable) {
  AssetTable t = embedded_asset_table();
  const EmbeddedAssetProvider provider(t);
  t.asset_map = {};
  EXPECT_TRUE(provider.get_asset("/index.html"));
  EXPECT_EQ(provider.table().asset_map.entries.size(), 1u);
}

TEST(PerfectHashLookup, MapWithoutPairsIsEmptyAndNeverHashed) {
  // Entries are present but there are no pairs: the lookup must stop before hashing.
  const AssetEntry entry{"/index.html", {}};
  const PerfectHashMap<AssetEntry> map{{}, {&entry, 1}, 0};
  for (std::string_view key : {"/index.html", "", "/x"}) {
    EXPECT_EQ(perfect_hash_slot(map, key), std::nullopt);
    EXPECT_EQ(perfect_hash_lookup(map, key), nullptr);
  }
  AssetTable t;
  t.asset_map = map;
  EXPECT_FALSE(EmbeddedAssetProvider(t).get_asset("/index.html"));
}

TEST(PageCspHashes, GlobalListFirstThenThePagesOwn) {
  const CspHashEntry global[] = {{"'sha256-g1'"}, {"'sha256-g2'"}};
  const CspHashEntry own[] = {{"'sha256-p1'"}};
  const PageCspEntry page{"/index.html", own};
  const Displacement pair{0, 0};
  AssetTable t;
  t.global_csp_hashes = global;
  t.page_csp_map = PerfectHashMap<PageCspEntry>{{&pair, 1}, {&page, 1}, 77};
  const EmbeddedAssetProvider provider(t);
  auto sources = [&](std::string_view p) {
    std::vector<std::string_view> out;
    for (const CspHashEntry& e : provider.page_csp_hashes(p)) out.push_back(e.source);
    return out;
  };
  EXPECT_EQ(sources("/index.html"), (std::vector<std::string_view>{"'sha256-g1'", "'sha256-g2'", "'sha256-p1'"}));
  EXPECT_EQ(sources("/other.html"), (std::vector<std::string_view>{"'sha256-g1'", "'sha256-g2'"}));
}

TEST(DamagedStreams, CutShortGivesNothing) {
  const std::vector<std::uint8_t> full = stored_page();
  for (std::size_t len = 0; len < full.size(); ++len) {
    const OneFileTable t({full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len)});
    EXPECT_FALSE(EmbeddedAssetProvider(t.table).get_asset("/index.html")) << "cut to " << len << " bytes";
  }
}

TEST(DamagedStreams, KnownBadStreamsGiveNothing) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> stream;
  };
  std::vector<std::uint8_t> padding = stored_page();
  padding.back() ^= 0x80;  // the last byte's top bits are padding, which must be zero
  const Case cases[] = {
      {"non-zero padding after the last meta-block", padding},
      {"reserved window code", {0x11}},  // WBITS code 1 then 001: invalid without large windows
      {"empty", {}},
  };
  for (const Case& c : cases) {
    const OneFileTable t(c.stream);
    EXPECT_FALSE(EmbeddedAssetProvider(t.table).get_asset("/index.html")) << c.what;
  }
}

// Brotli carries no checksum, so a flipped bit may still decode; it must then be a whole
// decode, never a prefix of one.
TEST(DamagedStreams, FlippedBitsGiveNothingOrAWholeDecode) {
  const std::vector<std::uint8_t> full = stored_page();
  int rejected = 0;
  for (std::size_t i = 0; i < full.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<std::uint8_t> s = full;
      s[i] ^= static_cast<std::uint8_t>(1u << bit);
      const OneFileTable t(s);
      const auto got = EmbeddedAssetProvider(t.table).get_asset("/index.html");
      if (!got) {
        ++rejected;
        continue;
      }
      const auto ref = reference_decode(s);
      ASSERT_TRUE(ref) << "byte " << i << " bit " << bit;
      EXPECT_EQ(*got, *ref) << "byte " << i << " bit " << bit;
    }
  }
  EXPECT_GT(rejected, 0);
}

}  // namespace
}  // namespace stashwell::context
