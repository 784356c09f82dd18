// Arbitrary bytes as a stored stream through the provider's decoder, and as a key through
// the lookups: no crash, and a decode is either whole (equal to a one-shot reference
// decode) or nothing.
#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "assets/embedded_assets.h"
#include "assets/perfect_hash.h"

using namespace stashwell::context;

namespace {

// Keeps a stream that expands without bound from exhausting the fuzzer's memory.
constexpr std::size_t kMaxOutput = std::size_t{8} << 20;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Keys: only the exact path is found, in the program's table and in one built here.
  const AssetTable embedded = embedded_asset_table();
  const AssetEntry* hit = perfect_hash_lookup(embedded.asset_map, text);
  check((hit != nullptr) == (text == "/index.html"));
  check(perfect_hash_lookup(embedded.page_csp_map, text) == nullptr);

  // The bytes as the stored stream of a one-file table.
  const Displacement pair{0, 0};
  const AssetEntry entry{"/index.html", {data, size}};
  AssetTable table;
  table.asset_map = PerfectHashMap<AssetEntry>{{&pair, 1}, {&entry, 1}, embedded.asset_map.hash_key};
  const EmbeddedAssetProvider provider(table);
  check(perfect_hash_lookup(table.asset_map, text) == (text == "/index.html" ? &table.asset_map.entries[0] : nullptr));

  // Bounded reference: one call with all the input and a capped output.
  static std::vector<std::uint8_t> ref_buffer(kMaxOutput);  // reused: zeroing 8 MiB per run is slow
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::size_t avail_in = size;
  const std::uint8_t* next_in = data;
  std::size_t avail_out = ref_buffer.size();
  std::uint8_t* next_out = ref_buffer.data();
  const BrotliDecoderResult r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
  BrotliDecoderDestroyInstance(s);
  if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return 0;  // too large to check here
  const bool whole = r == BROTLI_DECODER_RESULT_SUCCESS;  // bytes after the stream's end do not count
  const std::span<const std::uint8_t> ref(ref_buffer.data(), static_cast<std::size_t>(next_out - ref_buffer.data()));

  const auto got = provider.get_asset("/index.html");
  check(got.has_value() == whole);
  if (got) {
    std::vector<std::uint8_t> one_shot(got->size() + 1);
    std::size_t decoded = one_shot.size();
    check(BrotliDecoderDecompress(size, data, &decoded, one_shot.data()) == BROTLI_DECODER_RESULT_SUCCESS);
    one_shot.resize(decoded);
    check(*got == one_shot && std::equal(got->begin(), got->end(), ref.begin(), ref.end()));
  }
  return 0;
}
