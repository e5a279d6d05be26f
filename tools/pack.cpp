// The packing tool: packs the files of a directory into a pack file, lists
// a pack file's members, and extracts one member.
//   pack create OUT.pak DIRECTORY
//   pack list PACK.pak
//   pack extract PACK.pak MEMBER OUTFILE
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/file_source.h"
#include "core/files.h"
#include "core/pack_writer.h"
#include "platform/file_system.h"

namespace {

// Returns 2, so the exit status tells a bad command line from a failed operation, for which the
// commands return 1.
int Usage() {
  std::fprintf(stderr,
               "usage: pack create OUT.pak DIRECTORY\n"
               "       pack list PACK.pak\n"
               "       pack extract PACK.pak MEMBER OUTFILE\n");
  return 2;
}

// Succeeds only if the read returns exactly the size reported beforehand, so a short read is a
// failure. After such a failure *out is already resized and must not be used.
bool ReadWhole(const std::string& path, std::vector<uint8_t>* out) {
  auto f = platform::GetFileSystem().OpenRead(path);
  if (!f) return false;
  int64_t size = f->Size();
  // A negative size has to stop here: cast to size_t it would become an enormous length for
  // resize.
  if (size < 0) return false;
  out->resize(static_cast<size_t>(size));
  return f->Read(out->data(), size) == size;
}

// Takes one directory level only and holds every member in memory until the end. One unreadable
// file ends the run before WritePackFile is called.
int Create(const char* outPath, const char* dir) {
  auto& fs = platform::GetFileSystem();
  if (!fs.IsDirectory(dir)) {
    std::fprintf(stderr, "pack: %s is not a directory\n", dir);
    return 1;
  }
  std::vector<std::string> names;
  fs.ListDirectory(dir, &names);
  std::vector<core::PackMember> members;
  for (const auto& n : names) {
    std::string path = std::string(dir) + "/" + n;
    if (fs.IsDirectory(path)) {
      std::fprintf(stderr, "pack: skipping the directory %s\n", path.c_str());
      continue;
    }
    core::PackMember m;
    // The member name is the listed name without the directory: DIRECTORY/a.txt is stored as
    // a.txt, and that is what extract must be given.
    m.name = n;
    if (!ReadWhole(path, &m.bytes)) {
      std::fprintf(stderr, "pack: cannot read %s\n", path.c_str());
      return 1;
    }
    members.push_back(std::move(m));
  }
  // Counted before the move, since the vector's contents can't be relied on afterwards.
  size_t count = members.size();
  if (!core::WritePackFile(outPath, std::move(members))) {
    std::fprintf(stderr, "pack: writing %s failed\n", outPath);
    return 1;
  }
  std::printf("pack: %zu members into %s\n", count, outPath);
  return 0;
}

int List(const char* packPath) {
  core::PackFileSource pack;
  if (!pack.Open(packPath)) {
    std::fprintf(stderr, "pack: cannot open %s\n", packPath);
    return 1;
  }
  for (int32_t i = 0; i < pack.EntryCount(); ++i) {
    const core::PackEntry& e = pack.EntryAt(i);
    std::printf("%-63s %10u %10u\n", e.name, e.offset, e.size);
  }
  return 0;
}

int Extract(const char* packPath, const char* member, const char* outPath) {
  core::PackFileSource pack;
  if (!pack.Open(packPath)) {
    std::fprintf(stderr, "pack: cannot open %s\n", packPath);
    return 1;
  }
  // The handle goes back through pack.CloseFile, so each path after a successful open must reach
  // that call.
  platform::File* in = pack.OpenFile(member);
  if (!in) {
    std::fprintf(stderr, "pack: %s has no member %s\n", packPath, member);
    return 1;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(in->Size()));
  bool ok = in->Read(bytes.data(), in->Size()) == in->Size();
  pack.CloseFile(in);
  auto out = platform::GetFileSystem().OpenWrite(outPath);
  // The && order keeps a failed OpenWrite from being dereferenced, and a short write counts as
  // failure.
  ok = ok && out && out->Write(bytes.data(), static_cast<int64_t>(bytes.size())) ==
                        static_cast<int64_t>(bytes.size());
  if (!ok) {
    std::fprintf(stderr, "pack: extracting %s failed\n", member);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  // The paths are the user's: no lookup without regard to case.
  platform::SetExactPaths(true);
  std::string cmd = argv[1];
  // argc includes the program name, so two operands after the command make 4; a wrong count falls
  // through to Usage.
  if (cmd == "create" && argc == 4) return Create(argv[2], argv[3]);
  if (cmd == "list" && argc == 3) return List(argv[2]);
  if (cmd == "extract" && argc == 5) return Extract(argv[2], argv[3], argv[4]);
  return Usage();
}
