// Data sources: a category of game data read either from a directory of
// loose files or from one pack file holding many members. Every source
// tests for a member, opens it as a read stream or as a raw file, and reads
// one object from it. Used by the main thread and the loader thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/persistent_object.h"

namespace platform {
class File;
}

namespace core {

class Stream;

// Longest path a directory source forms from its directory and a name.
inline constexpr int32_t kMaxSourcePath = 256;

class FileSource : public PersistentObject {
 public:
  FileSource() = default;
  ~FileSource() override = default;

  // 0 for a null or empty name.
  virtual bool Exists(const char* name);
  // A new read stream on the member, or null; it may be failed (test
  // Stream::Failed). Give it back with CloseStream on the same thread.
  virtual Stream* OpenStream(const char* name);
  virtual void CloseStream(Stream* stream);
  // The member as a file positioned at its first byte (reads end at the
  // member's end), or null. Give it back with CloseFile.
  virtual platform::File* OpenFile(const char* name);
  virtual void CloseFile(platform::File* file);
  // One framed object read from the member; null when there is none or the
  // stream failed (the object made is deleted then). The caller owns it (a
  // named node is also in its class's default list).
  virtual PersistentObject* LoadObject(const char* name);
  // As LoadObject, refusing an object that is not `expected` or derived.
  PersistentObject* LoadObjectOfKind(const char* name, const ClassInfo* expected);
  // Reads the member into an existing object, as the loader's jobs do: opens
  // the stream, checks that the next object's tag names the object's exact
  // class, calls its Load and closes the stream. True when all of that
  // worked; the object may be partly loaded otherwise.
  bool LoadIntoObject(const char* name, PersistentObject* object);
};

// Loose files under a directory; member N is the file "<directory>/N".
// Names from data must stay below the directory: absolute names, '..' and
// '.' components and over-long paths are refused.
class DirectorySource : public FileSource {
 public:
  // Null or empty: the current directory.
  explicit DirectorySource(const char* directory);
  ~DirectorySource() override;

  bool Exists(const char* name) override;
  Stream* OpenStream(const char* name) override;
  void CloseStream(Stream* stream) override;
  platform::File* OpenFile(const char* name) override;
  void CloseFile(platform::File* file) override;

  const char* Directory() const { return directory_.c_str(); }
  // The member's path, or false when the name is refused.
  bool MemberPath(const char* name, std::string* path) const;

 private:
  std::string directory_;
};

// Pack file layout (little-endian):
//   offset 0   8       stream header (magic and version bytes)
//   offset 8   4       entry count N (signed 32-bit)
//   offset 12  72 x N  entries, sorted by name
//   ...                member data at the entries' offsets
// Entry (72 bytes):
//   offset 0   64      member name, ended by a 0 byte within the field
//   offset 64  4       offset of the member's first byte from the file start
//   offset 68  4       member size in bytes
// Names sort in ascending byte order, case-sensitively, bytes taken as
// signed (a byte above 0x7F sorts before every plain character). Each
// member is itself a stream file unless read raw.
inline constexpr int32_t kPackHeaderSize = 12;
inline constexpr int32_t kPackEntrySize = 72;
inline constexpr int32_t kPackNameSize = 64;

struct PackEntry {
  char name[kPackNameSize];
  uint32_t offset;
  uint32_t size;
};

// Orders names as pack entries are sorted.
int ComparePackNames(const char* a, const char* b);

class PackFileSource : public FileSource {
 public:
  PackFileSource();
  ~PackFileSource() override;

  // Reads the index and keeps the file open for the members. A pack whose
  // index is corrupt (count out of range, an entry without a terminated
  // name, a member outside the file) is refused whole, logged, and answers
  // every name with no member. False when nothing usable was opened.
  bool Open(const char* path);
  // Binary search over first..last while 5 or more entries remain, then a
  // linear scan; null when not found.
  const PackEntry* FindEntry(const char* name, int32_t first, int32_t last) const;
  const PackEntry* Find(const char* name) const { return FindEntry(name, 0, count_ - 1); }

  // The member stays locked from its open to its close: one member of a
  // pack is read at a time across threads (the lock is recursive for the
  // holder).
  bool Exists(const char* name) override;
  Stream* OpenStream(const char* name) override;
  void CloseStream(Stream* stream) override;
  platform::File* OpenFile(const char* name) override;
  void CloseFile(platform::File* file) override;

  int32_t EntryCount() const { return count_; }
  const PackEntry& EntryAt(int32_t i) const { return entries_[static_cast<size_t>(i)]; }
  bool IsOpen() const { return file_ != nullptr; }

 private:
  // Removes a stream or file from the open members; false when it is not
  // one of them.
  bool ForgetOpen(const void* handle);

  std::recursive_mutex lock_;
  std::vector<const void*> open_;  // members open now, under lock_
  std::unique_ptr<platform::File> file_;
  int32_t count_ = 0;
  std::vector<PackEntry> entries_;
  std::string path_;
};

}  // namespace core
