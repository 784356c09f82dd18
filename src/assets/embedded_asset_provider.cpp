#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "assets/embedded_assets.h"
#include "assets/perfect_hash.h"

namespace stashwell::context {

template const AssetEntry* perfect_hash_lookup(const PerfectHashMap<AssetEntry>&, std::string_view);
template const PageCspEntry* perfect_hash_lookup(const PerfectHashMap<PageCspEntry>&, std::string_view);

namespace {

constexpr std::size_t kStagingSize = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// The whole stream or nothing: a damaged stream, or one that ends early, gives no
// result, so a caller never sees part of a file. Once the stream's last meta-block is
// decoded the file is whole; bytes stored after it are not part of it and are not read.
std::optional<std::vector<std::uint8_t>> decode_stream(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) std::abort();  // out of memory is fatal

  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  std::array<std::uint8_t, kStagingSize> input;
  std::array<std::uint8_t, kStagingSize> output;

  std::size_t fed = 0;  // bytes of `stream` copied into the input buffer so far
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = input.data();
  for (;;) {
    if (avail_in == 0 && fed < stream.size()) {
      const std::size_t n = std::min(kStagingSize, stream.size() - fed);
      std::memcpy(input.data(), stream.data() + fed, n);
      fed += n;
      next_in = input.data();
      avail_in = n;
    }
    std::size_t avail_out = output.size();
    std::uint8_t* next_out = output.data();
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), output.data(), next_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (fed == stream.size()) return std::nullopt;  // cut short
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace

EmbeddedAssetProvider::EmbeddedAssetProvider(AssetTable table) : table_(std::make_unique<AssetTable>(table)) {}

void EmbeddedAssetProvider::prepare(shell::ShellApp&) const {}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetProvider::get_asset(std::string_view key) const {
  const AssetEntry* entry = perfect_hash_lookup(table_->asset_map, key);
  if (!entry) return std::nullopt;
  return decode_stream(entry->compressed);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> EmbeddedAssetProvider::iterate_assets()
    const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> all;
  all.reserve(table_->asset_map.entries.size());
  for (const AssetEntry& e : table_->asset_map.entries) all.emplace_back(e.path, e.compressed);
  return all;
}

std::vector<CspHashEntry> EmbeddedAssetProvider::page_csp_hashes(std::string_view page) const {
  std::vector<CspHashEntry> hashes(table_->global_csp_hashes.begin(), table_->global_csp_hashes.end());
  if (const PageCspEntry* own = perfect_hash_lookup(table_->page_csp_map, page)) {
    hashes.insert(hashes.end(), own->hashes.begin(), own->hashes.end());
  }
  return hashes;
}

}  // namespace stashwell::context
