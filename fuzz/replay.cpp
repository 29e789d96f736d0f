// Runs a target's inputs without libFuzzer, one after another in one process, and names the
// slowest and the largest: how a campaign's corpus is searched for regression inputs.
//
//   replay_TARGET [--top N] FILE_OR_DIR...
//
// Prints "slowest MICROSECONDS PATH" and "largest BYTES PATH" lines, N of each (default 3).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

struct Unit {
  std::string path;
  std::uintmax_t size = 0;
  double micros = 0;
};

std::vector<std::uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::size_t top = 3;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--top" && i + 1 < argc) {
      top = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) paths.push_back(entry.path().string());
    } else {
      paths.push_back(arg);
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Unit> units;
  units.reserve(paths.size());
  double total = 0;
  for (const std::string& path : paths) {
    const std::vector<std::uint8_t> data = read_all(path);
    const auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(data.data(), data.size());
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    units.push_back({path, data.size(), took.count()});
    total += took.count();
  }
  std::printf("ran %zu inputs in %.1f ms\n", units.size(), total / 1000);
  const std::size_t n = std::min(top, units.size());
  std::partial_sort(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(n), units.end(),
                    [](const Unit& a, const Unit& b) { return a.micros > b.micros; });
  for (std::size_t i = 0; i < n; ++i)
    std::printf("slowest %.0f %s\n", units[i].micros, units[i].path.c_str());
  std::partial_sort(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(n), units.end(),
                    [](const Unit& a, const Unit& b) { return a.size > b.size; });
  for (std::size_t i = 0; i < n; ++i)
    std::printf("largest %ju %s\n", units[i].size, units[i].path.c_str());
  return 0;
}
