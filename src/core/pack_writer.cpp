// The pack-file writer.
#include "core/pack_writer.h"

#include <algorithm>
#include <cstring>

#include "core/file_source.h"
#include "core/log.h"
#include "core/stream.h"

namespace core {

// Checks and lays out the whole pack in memory before opening the stream, so a refused list leaves
// a file already at that path untouched. The output is the member count, a table of names, offsets
// and sizes, then the contents. Offsets are computed ahead of writing, so the table and the
// contents must follow the same member order.
bool WritePackFile(const char* path, std::vector<PackMember> members) {
  std::stable_sort(members.begin(), members.end(), [](const PackMember& a, const PackMember& b) {
    return ComparePackNames(a.name.c_str(), b.name.c_str()) < 0;
  });
  for (size_t i = 0; i < members.size(); ++i) {
    const std::string& n = members[i].name;
    // A name must leave room for a zero in its fixed field, and an inner zero would end it early
    // for a C-string reader.
    if (n.empty() || n.size() >= static_cast<size_t>(kPackNameSize) || n.find('\0') != std::string::npos) {
      Log(Channel::kCore, Level::kError, "pack %s: bad member name \"%s\"", path, n.c_str());
      return false;
    }
    if (i > 0 && members[i - 1].name == n) {
      Log(Channel::kCore, Level::kError, "pack %s: member %s twice", path, n.c_str());
      return false;
    }
  }
  uint64_t offset = kPackHeaderSize + uint64_t{members.size()} * kPackEntrySize;
  std::vector<uint32_t> offsets;
  for (const auto& m : members) {
    offsets.push_back(static_cast<uint32_t>(offset));
    offset += m.bytes.size();
    // Testing each member's end also bounds its start and size, so no truncated offset reaches the
    // file.
    if (offset > UINT32_MAX) {
      Log(Channel::kCore, Level::kError, "pack %s is too large", path);
      return false;
    }
  }
  Stream s;
  if (!s.OpenWrite(path)) return false;
  s.WriteInt(static_cast<int32_t>(members.size()));
  for (size_t i = 0; i < members.size(); ++i) {
    char name[kPackNameSize] = {};
    std::memcpy(name, members[i].name.data(), members[i].name.size());
    s.WriteBytes(name, kPackNameSize);
    s.WriteInt(static_cast<int32_t>(offsets[i]));
    s.WriteInt(static_cast<int32_t>(members[i].bytes.size()));
  }
  for (const auto& m : members) s.WriteBytes(m.bytes.data(), static_cast<int32_t>(m.bytes.size()));
  return s.CloseWrite();
}

}  // namespace core
