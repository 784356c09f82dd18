// Input: a pattern, a NUL byte, a label. Compiling and matching must never crash and
// never take more than the product of both lengths.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/glob/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.size() > 4096) return 0;
  const auto cut = in.find('\0');
  const std::string_view pattern = in.substr(0, cut);
  const std::string_view label = cut == std::string_view::npos ? in : in.substr(cut + 1);
  auto compiled = stashwell::glob::compile_glob(pattern);
  if (compiled.ok()) {
    (void)stashwell::glob::glob_matches(*compiled, label);
    // Without wildcards a pattern matches its own text.
    if (!compiled->wildcard && !stashwell::glob::glob_matches(*compiled, pattern)) __builtin_trap();
  }
  return 0;
}
