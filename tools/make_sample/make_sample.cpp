// Writes the sample world into a directory: every registered format writer in
// rank order.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sample_writer.h"

namespace sample {

namespace {
struct Entry {
  const char* name;
  int rank;
  WriterFn fn;
};
std::vector<Entry>& Writers() {
  static std::vector<Entry> writers;
  return writers;
}
}  // namespace

WriterRegistrar::WriterRegistrar(const char* name, int rank, WriterFn fn) {
  Writers().push_back({name, rank, fn});
}

}  // namespace sample

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUTPUT_DIR\n");
    return 2;
  }
  std::string out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "make_sample: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  // The sprite directories hold only what the writers make, and a later
  // writer fills in the sets no earlier one made by looking at what is
  // there: sets left from an older run would stand in for the new ones.
  // Prototypes of looks that were renamed would outlive their sets.
  for (const char* dir : {"sprites", "csprites", "protos"}) {
    std::filesystem::remove_all(std::filesystem::path(out) / dir, ec);
    if (ec) {
      std::fprintf(stderr, "make_sample: cannot clear %s/%s: %s\n", out.c_str(), dir, ec.message().c_str());
      return 1;
    }
  }
  auto writers = sample::Writers();
  std::stable_sort(writers.begin(), writers.end(),
                   [](const auto& a, const auto& b) { return a.rank < b.rank; });
  for (const auto& w : writers) {
    if (!w.fn(out)) {
      std::fprintf(stderr, "make_sample: writer %s failed\n", w.name);
      return 1;
    }
  }
  std::printf("make_sample: %zu writers ran into %s\n", writers.size(), out.c_str());
  return 0;
}
