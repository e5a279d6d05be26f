// Writing pack files, for the packing tool, the sample-world writer and
// test fixtures (the game itself only reads them). The layout is beside the
// reader in core/file_source.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core {

struct PackMember {
  std::string name;            // 1..63 characters
  std::vector<uint8_t> bytes;  // the member's whole content
};

// Sorts the members into the pack order and writes the file. Refuses
// (logged, false) empty, over-long or duplicate names and a pack larger than
// 32-bit offsets can address.
bool WritePackFile(const char* path, std::vector<PackMember> members);

}  // namespace core
