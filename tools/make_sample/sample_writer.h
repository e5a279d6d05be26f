// The sample world: each data format adds a writer that puts its files under
// the output directory. Writers register themselves and run in order of their
// rank, so formats that others depend on (palettes before textures, packs
// last) come first.
#pragma once

#include <string>

namespace sample {

// Returns false (after printing why) when the files could not be written.
using WriterFn = bool (*)(const std::string& outDir);

struct WriterRegistrar {
  WriterRegistrar(const char* name, int rank, WriterFn fn);
};

}  // namespace sample

// SAMPLE_WRITER(name, rank) { ... return true; }  with `outDir` in scope.
#define SAMPLE_WRITER(name, rank)                                             \
  static bool SampleWrite_##name(const std::string& outDir);                  \
  static ::sample::WriterRegistrar sampleRegistrar_##name(#name, rank,        \
                                                          &SampleWrite_##name); \
  static bool SampleWrite_##name(const std::string& outDir)
