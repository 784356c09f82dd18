// Writes a reproducible folder of files for the generator test: nested folders, random
// names (including characters that need escaping in C++ and non-ASCII UTF-8), random
// sizes from empty to larger than the decoder's staging buffers.
//
//   make_asset_tree OUTPUT_DIR FILE_COUNT
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_asset_tree OUTPUT_DIR FILE_COUNT\n";
    return 2;
  }
  const fs::path root = argv[1];
  const int count = std::atoi(argv[2]);
  fs::remove_all(root);
  fs::create_directories(root);

  std::mt19937_64 rng(20240611);
  auto below = [&](std::uint64_t n) { return static_cast<std::size_t>(rng() % n); };

  std::vector<fs::path> dirs{root};
  for (int i = 0; i < 40; ++i) {
    const fs::path d = dirs[below(dirs.size())] / ("dir-" + std::to_string(i));
    fs::create_directories(d);
    dirs.push_back(d);
  }

  // Pieces of names; the multi-byte ones are UTF-8.
  const std::vector<std::string> pieces = {"a", "b", "c", "x", "y", "z", "0", "7", "-", "_", ".", "A", "Q",
                                           " ", "?", "\"", "\\", "%20", "\xc3\xa9", "\xe2\x82\xac", "index", "html"};
  int made = 0;
  while (made < count) {
    std::string name;
    const std::size_t len = 1 + below(12);
    for (std::size_t i = 0; i < len; ++i) name += pieces[below(pieces.size())];
    if (name == "." || name == "..") continue;
    const fs::path p = dirs[below(dirs.size())] / fs::u8path(name);
    if (fs::exists(p)) continue;

    std::string content;
    const std::size_t kind = below(10);
    if (kind == 0) {
      // empty
    } else if (kind == 1) {
      content.resize(9000 + below(12000));  // incompressible, over 4,096 bytes stored
      for (char& c : content) c = static_cast<char>(rng());
    } else if (kind <= 4) {
      const std::size_t n = 1 + below(400);
      for (std::size_t i = 0; i < n; ++i) content += "line " + std::to_string(below(50)) + " of text\n";
    } else {
      content.resize(below(2000));
      for (char& c : content) c = static_cast<char>(rng());
    }
    std::ofstream(p, std::ios::binary) << content;
    ++made;
  }
  return 0;
}
