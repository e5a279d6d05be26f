// Directory and pack-file data sources.
#include "core/file_source.h"

#include <algorithm>
#include <cstring>

#include "core/class_registry.h"
#include "core/files.h"
#include "core/log.h"
#include "core/stream.h"
#include "platform/file_system.h"

namespace core {

// ---------------------------------------------------------------- base

bool FileSource::Exists(const char*) { return false; }
Stream* FileSource::OpenStream(const char*) { return nullptr; }
// Plain deletion is enough here because the base class holds no lock or handle for an open member;
// a source that does must override both close methods.
void FileSource::CloseStream(Stream* stream) { delete stream; }
platform::File* FileSource::OpenFile(const char*) { return nullptr; }
void FileSource::CloseFile(platform::File* file) { delete file; }

PersistentObject* FileSource::LoadObjectOfKind(const char* name, const ClassInfo* expected) {
  if (!name || !*name) return nullptr;
  Stream* stream = OpenStream(name);
  if (!stream) return nullptr;
  PersistentObject* object = nullptr;
  // A stream can arrive already failed, in which case nothing is read and the object stays null.
  if (!stream->Failed()) stream->ReadObjectOfKind(expected, &object);
  // Reading can also fail after the object was made, so the state is tested again. The caller gets
  // a complete object or null, never a partly read one.
  if (stream->Failed()) {
    delete object;
    object = nullptr;
  }
  // Closed on every path: a pack member keeps its pack locked until then.
  CloseStream(stream);
  return object;
}

PersistentObject* FileSource::LoadObject(const char* name) { return LoadObjectOfKind(name, nullptr); }

bool FileSource::LoadIntoObject(const char* name, PersistentObject* object) {
  if (!object || !name || !*name) return false;
  Stream* stream = OpenStream(name);
  if (!stream) return false;
  // The tag is checked before Load so that an object does not read data written for another class.
  // Afterwards both Load's answer and the stream's state must be good.
  bool ok = !stream->Failed() && stream->CheckClassTag(object);
  if (ok) ok = object->Load(*stream) && !stream->Failed();
  CloseStream(stream);
  return ok;
}

// ---------------------------------------------------------------- directory

DirectorySource::DirectorySource(const char* directory) {
  directory_ = (directory && *directory) ? platform::NormalizePath(directory) : std::string(GetCurrentDir());
  while (directory_.size() > 1 && directory_.back() == '/') directory_.pop_back();
}

DirectorySource::~DirectorySource() = default;

bool DirectorySource::MemberPath(const char* name, std::string* path) const {
  if (!name || !*name) return false;
  if (!IsSafeRelativeName(name, kMaxSourcePath)) {
    Log(Channel::kCore, Level::kError, "data source %s: refused the name \"%.64s\"", directory_.c_str(), name);
    return false;
  }
  std::string p = directory_ + "/" + platform::NormalizePath(name);
  // The name passed its own length test, but the directory and the slash add to it. The joined
  // path may have at most 255 characters.
  if (p.size() >= static_cast<size_t>(kMaxSourcePath)) {
    Log(Channel::kCore, Level::kError, "data source %s: path for \"%.64s\" is too long", directory_.c_str(), name);
    return false;
  }
  *path = std::move(p);
  return true;
}

bool DirectorySource::Exists(const char* name) {
  std::string p;
  return MemberPath(name, &p) && FileExists(p.c_str());
}

Stream* DirectorySource::OpenStream(const char* name) {
  std::string p;
  if (!MemberPath(name, &p) || !FileExists(p.c_str())) return nullptr;
  auto* stream = new Stream();
  // The result is not tested here: a stream that could not be opened goes back to the caller in
  // its failed state, which is why callers test Failed as well as null.
  stream->OpenRead(p.c_str());
  return stream;
}

void DirectorySource::CloseStream(Stream* stream) { delete stream; }

platform::File* DirectorySource::OpenFile(const char* name) {
  std::string p;
  if (!MemberPath(name, &p) || !FileExists(p.c_str())) return nullptr;
  // Ownership passes to the caller as a bare pointer and ends in CloseFile.
  return platform::GetFileSystem().OpenRead(p).release();
}

void DirectorySource::CloseFile(platform::File* file) { delete file; }

// ---------------------------------------------------------------- pack file

int ComparePackNames(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // The signed view sets the order: byte 0xE9 counts as -23 and sorts before 'a' (97), and even
    // before the ending 0, so "a" followed by 0xE9 comes before plain "a". FindEntry relies on the
    // same order as the sort in Open.
    auto ca = static_cast<signed char>(*a);
    auto cb = static_cast<signed char>(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

namespace {

// One member of a pack as a file: reads are bounded by the member and move
// the shared pack handle to this view's own position first, so views on one
// handle do not disturb each other. Used under the pack's lock.
class PackMemberFile : public platform::File {
 public:
  // The pack handle is borrowed, so the pack source must outlive this view.
  PackMemberFile(platform::File* pack, int64_t offset, int64_t size) : pack_(pack), offset_(offset), size_(size) {}
  int64_t Read(void* dst, int64_t count) override {
    // For a member of 100 bytes at position 90, a request for 20 bytes is cut to 10; at position
    // 100 nothing is left and the read returns 0. A read therefore cannot run into the next
    // member.
    int64_t n = std::min(count, size_ - pos_);
    if (n <= 0) return 0;
    if (!pack_->Seek(offset_ + pos_)) return -1;
    int64_t got = pack_->Read(dst, n);
    // Advances by what was really read, so a short read continues at the right byte.
    if (got > 0) pos_ += got;
    return got;
  }
  int64_t Write(const void*, int64_t) override { return -1; }
  bool Seek(int64_t position) override {
    // The position just past the last byte is allowed; reads there return 0.
    if (position < 0 || position > size_) return false;
    pos_ = position;
    return true;
  }
  int64_t Tell() override { return pos_; }
  int64_t Size() override { return size_; }

 private:
  platform::File* pack_;
  int64_t offset_;
  int64_t size_;
  // Counted from the member's first byte, not from the start of the pack.
  int64_t pos_ = 0;
};

uint32_t Le32(const uint8_t* b) {
  // Built byte by byte, so the result does not depend on the host's byte order or on alignment: 4C
  // 00 01 00 gives 0x0001004C, which is 65612.
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

}  // namespace

PackFileSource::PackFileSource() = default;

PackFileSource::~PackFileSource() {
  // Open members read through file_, which goes away with this object, so they must all be closed
  // before it is deleted.
  if (!open_.empty()) {
    Log(Channel::kCore, Level::kError, "pack file %s deleted with %zu members still open", path_.c_str(), open_.size());
  }
}

bool PackFileSource::Open(const char* path) {
  if (!path || !*path) return false;
  path_ = path;
  // The old state is dropped before any check, so a failed Open leaves a closed, empty source.
  // Members of a previously opened pack must be closed by then, since they use the old handle.
  entries_.clear();
  count_ = 0;
  file_.reset();
  if (!FileExists(path)) {
    Log(Channel::kCore, Level::kError, "pack file %s does not exist", path);
    return false;
  }
  Stream index;
  if (!index.OpenRead(path)) {
    Log(Channel::kCore, Level::kError, "pack file %s: no index", path);
    return false;
  }
  std::unique_ptr<platform::File> sizeProbe = platform::GetFileSystem().OpenRead(path);
  int64_t fileSize = sizeProbe ? sizeProbe->Size() : -1;
  sizeProbe.reset();
  int32_t count = 0;
  // The count is held against the file size before it is used to reserve memory. A file of 1000
  // bytes has room for (1000 - 12) / 72 = 13 entries, so a count of 14 is refused.
  if (!index.ReadInt(&count) || count < 0 || fileSize < 0 ||
      int64_t{count} > (fileSize - kPackHeaderSize) / kPackEntrySize) {
    Log(Channel::kCore, Level::kError, "pack file %s: bad entry count %d", path, count);
    return false;
  }
  std::vector<PackEntry> entries;
  entries.reserve(static_cast<size_t>(count));
  // The first byte after the index, for example 12 + 2 * 72 = 156 with two entries. A member
  // starting below it would overlap the index.
  const int64_t dataStart = kPackHeaderSize + int64_t{count} * kPackEntrySize;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t raw[kPackEntrySize];
    if (!index.ReadBytes(raw, kPackEntrySize)) {
      Log(Channel::kCore, Level::kError, "pack file %s: index cut short", path);
      return false;
    }
    PackEntry e;
    std::memcpy(e.name, raw, kPackNameSize);
    e.offset = Le32(raw + 64);
    e.size = Le32(raw + 68);
    // Name comparisons run until a 0 byte, so a name without one inside its 64 bytes would be read
    // past the field.
    if (!std::memchr(e.name, 0, kPackNameSize) || e.name[0] == '\0') {
      Log(Channel::kCore, Level::kError, "pack file %s: entry %d has no proper name", path, i);
      return false;
    }
    // The sum is formed in 64 bits. In 32 bits, offset 0xFFFFFFF0 plus size 0x20 would wrap to
    // 0x10 and pass the test.
    if (int64_t{e.offset} < dataStart || int64_t{e.offset} + int64_t{e.size} > fileSize) {
      Log(Channel::kCore, Level::kError, "pack file %s: member %s lies outside the file", path, e.name);
      return false;
    }
    entries.push_back(e);
  }
  // The search needs the order; a pack written out of order is sorted here
  // rather than losing members.
  auto less = [](const PackEntry& a, const PackEntry& b) { return ComparePackNames(a.name, b.name) < 0; };
  if (!std::is_sorted(entries.begin(), entries.end(), less)) {
    Log(Channel::kCore, Level::kWarn, "pack file %s: entries out of order; sorted", path);
    // Stable, so entries with equal names keep their order from the file.
    std::stable_sort(entries.begin(), entries.end(), less);
  }
  index.Close();
  file_ = platform::GetFileSystem().OpenRead(path);
  if (!file_) {
    Log(Channel::kCore, Level::kError, "pack file %s: cannot open it for its members", path);
    return false;
  }
  // Stored only after every check and the reopening have succeeded, so the entries, the count and
  // the handle agree with each other.
  entries_ = std::move(entries);
  count_ = count;
  return true;
}

const PackEntry* PackFileSource::FindEntry(const char* name, int32_t first, int32_t last) const {
  if (!name) return nullptr;
  first = std::max(first, 0);
  // An empty pack gives last = -1, so both loops are skipped and the result is null.
  last = std::min(last, count_ - 1);
  // With 12 entries the range 0..11 has its middle at 5. A greater name leaves 6..11 with its
  // middle at 8, and a smaller one then leaves 6..7, which is short enough for the scan.
  while (last - first + 1 >= 5) {
    int32_t middle = first + (last - first) / 2;
    int c = ComparePackNames(name, entries_[static_cast<size_t>(middle)].name);
    if (c == 0) return &entries_[static_cast<size_t>(middle)];
    if (c < 0) {
      last = middle - 1;
    } else {
      first = middle + 1;
    }
  }
  for (int32_t i = first; i <= last; ++i) {
    if (std::strcmp(name, entries_[static_cast<size_t>(i)].name) == 0) return &entries_[static_cast<size_t>(i)];
  }
  return nullptr;
}

bool PackFileSource::Exists(const char* name) {
  if (!name || !*name) return false;
  // Takes no lock, because the index changes only in Open; Open must therefore not run while
  // another thread looks names up.
  return Find(name) != nullptr;
}

Stream* PackFileSource::OpenStream(const char* name) {
  if (!name || !*name || !file_) return nullptr;
  const PackEntry* e = Find(name);
  if (!e) return nullptr;
  // Every early return comes before this point, since a null result gives the caller nothing to
  // close and the lock would stay held.
  lock_.lock();  // held until CloseStream
  auto* stream = new Stream();
  stream->OpenOnOwnedFile(std::make_unique<PackMemberFile>(file_.get(), e->offset, e->size), e->name,
                          static_cast<int32_t>(std::min<uint32_t>(e->size, INT32_MAX)));
  open_.push_back(stream);
  return stream;
}

bool PackFileSource::ForgetOpen(const void* handle) {
  // The thread that opened the member already holds the lock, so this adds a level that is
  // released on return, leaving the level from the open for the caller to release. Another thread
  // waits here until the holder has closed its members.
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = std::find(open_.begin(), open_.end(), handle);
  if (it == open_.end()) {
    Log(Channel::kCore, Level::kError, "pack file %s: closing a member it did not open", path_.c_str());
    return false;
  }
  open_.erase(it);
  return true;
}

void PackFileSource::CloseStream(Stream* stream) {
  if (!stream) return;
  // The entry is removed while the address still belongs to this stream, and the lock is released
  // only after the stream and its view on the shared handle are gone. A stream that is not ours is
  // still deleted.
  bool ours = ForgetOpen(stream);
  delete stream;
  // Only a member this pack opened holds its lock.
  if (ours) lock_.unlock();
}

platform::File* PackFileSource::OpenFile(const char* name) {
  if (!name || !*name || !file_) return nullptr;
  const PackEntry* e = Find(name);
  if (!e) return nullptr;
  lock_.lock();  // held until CloseFile
  auto* file = new PackMemberFile(file_.get(), e->offset, e->size);
  // Listed by address next to the streams, so ForgetOpen serves both kinds of member.
  open_.push_back(file);
  return file;
}

void PackFileSource::CloseFile(platform::File* file) {
  if (!file) return;
  bool ours = ForgetOpen(file);
  delete file;
  // A recursive mutex must be unlocked by the thread that locked it, so a member has to be closed
  // on the thread that opened it.
  if (ours) lock_.unlock();
}

}  // namespace core
