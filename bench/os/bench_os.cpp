// The user's files: reading one whole (a usual state file; one at the bound; one far
// over it, which is refused without being read), a save that finds the file unchanged,
// and the mimeapps.list edit on a file of a few hundred lines with the key twice.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "os/mimeapps_list.h"
#include "os/whole_file.h"

namespace {
namespace fs = std::filesystem;

const fs::path& folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("stashwell-bench-os-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

fs::path file_of(const std::string& name, const std::string& content, std::uintmax_t sparse_size = 0) {
  const fs::path p = folder() / name;
  std::ofstream(p, std::ios::binary) << content;
  if (sparse_size) fs::resize_file(p, sparse_size);
  return p;
}

const std::string kState = R"({
  "main": {
    "width": 1280,
    "height": 840,
    "x": 320,
    "y": 120,
    "prev_x": 0,
    "prev_y": 0,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";

void BM_ReadStateFile(benchmark::State& state) {
  const fs::path p = file_of("state", kState);
  for (auto _ : state) benchmark::DoNotOptimize(stashwell::os::read_whole_file(p));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kState.size()));
}
BENCHMARK(BM_ReadStateFile);

void BM_ReadAtTheBound(benchmark::State& state) {
  const fs::path p = file_of("at-bound", std::string(stashwell::os::WHOLE_FILE_LIMIT, 'x'));
  for (auto _ : state) benchmark::DoNotOptimize(stashwell::os::read_whole_file(p));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stashwell::os::WHOLE_FILE_LIMIT));
}
BENCHMARK(BM_ReadAtTheBound)->Unit(benchmark::kMillisecond);

// A 1 GiB file, as a broken or hostile state file may be: refused at a glance.
void BM_RefuseAGibibyte(benchmark::State& state) {
  const fs::path p = file_of("gibibyte", "{", std::uintmax_t{1} << 30);
  for (auto _ : state) benchmark::DoNotOptimize(stashwell::os::read_whole_file(p));
}
BENCHMARK(BM_RefuseAGibibyte);

// Most exits find the window where it was: the save reads the file and writes nothing.
void BM_SaveUnchanged(benchmark::State& state) {
  const fs::path p = file_of("unchanged", kState);
  for (auto _ : state) benchmark::DoNotOptimize(stashwell::os::write_file_atomically(p, kState));
}
BENCHMARK(BM_SaveUnchanged);

void BM_SetDefaultHandler(benchmark::State& state) {
  std::string text = "[Default Applications]\nx-scheme-handler/stashwell=other.desktop;\n";
  for (int i = 0; i < 300; ++i) text += "application/x-type-" + std::to_string(i) + "=app-" + std::to_string(i) + ".desktop;\n";
  text += "\n[Added Associations]\ntext/plain=vim.desktop;\n\n[Default Applications]\n"
          "x-scheme-handler/stashwell=other.desktop;\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(stashwell::os::set_default_handler(text, "x-scheme-handler/stashwell",
                                                                "stashwell-stashwell-handler.desktop"));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SetDefaultHandler);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(folder(), ignored);
  return 0;
}
