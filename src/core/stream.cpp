// Reading and writing of archive streams: header, primitives, strings and
// framed objects.
#include "core/stream.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/class_registry.h"
#include "core/files.h"
#include "core/log.h"
#include "core/named_node.h"
#include "core/object_list.h"
#include "core/persistent_object.h"
#include "core/read_buffer.h"
#include "core/thread_scratch.h"
#include "core/trace.h"
#include "platform/file_system.h"

namespace core {

namespace {
// A flush threshold, not a limit on size: Put appends first and then tests, so 8000 waiting bytes
// and a 500 byte field go out as one write of 8500.
constexpr size_t kWriteChunk = 8192;

// Class names of old files and the current names they stand for.
struct OldClassName {
  const char* oldName;
  const char* currentName;
  // Exclusive bound: with 16 here, a version 15 file has its name replaced and a version 16 file
  // keeps it.
  int32_t belowVersion;
};
// ReadClassTag picks the second entry by its index for kMapSecond, so inserting or reordering
// entries changes which old name a class-tag check accepts.
constexpr OldClassName kOldClassNames[] = {
    {"NamedObject", "NamedNode", 11},
    {"ObjList", "ObjectList", 16},
};

// Used only when this thread's scratch block could not be made.
thread_local char fallbackTextArea[kScratchTextSize];
static_assert(kMaxClassNameLength < kScratchTextSize, "class names fit the scratch text area");

// Shifts give the same byte order on every host: 93 is stored as 5D 00 00 00, and -1, cast to
// unsigned by WriteInt, as four FF bytes.
void PutLe32(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 24);
}
// Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t GetLe32(const uint8_t* b) {
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}
}  // namespace

// Must stay delete[], the partner of the new[] in CopyStreamString, which ReadString also
// allocates through. Null is accepted.
void FreeStreamString(char* text) { delete[] text; }

char* CopyStreamString(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n + 1);
  return copy;
}

Stream::Stream() = default;

// A destructor can't report a lost write, so a caller that needs to know whether its data was
// stored calls CloseWrite itself beforehand.
Stream::~Stream() {
  if (writing_) {
    CloseWrite();
  } else {
    Close();
  }
}

// ---------------------------------------------------------------- writing

bool Stream::OpenWriteReplacing(const char* path) {
  // An empty path is sent through OpenWrite(nullptr) so that it fails and is logged like any other
  // file that can't be created.
  if (!path || !*path) return OpenWrite(nullptr);
  const std::string temp = TemporarySavePath(path);
  const bool ok = OpenWrite(temp.c_str());
  // Set after OpenWrite, which clears replaces_ and puts the temporary path in name_. It is set on
  // a failed open too: writing_ is still true then, so CloseWrite runs and removes whatever
  // temporary file there is. From here on messages name the real target.
  replaces_ = path;
  name_ = path;
  return ok;
}

bool Stream::OpenWrite(const char* path) {
  // Finishes whatever the stream had open before. This has to precede the clearing of replaces_,
  // which a pending replacing write still needs for its rename.
  Close();
  replaces_.clear();
  counter_ = 0;
  ok_ = true;
  writing_ = true;
  version_ = kStreamVersion;
  name_ = path ? path : "";
  if (path) ownedFile_ = platform::GetFileSystem().OpenWrite(path);
  if (!ownedFile_) {
    ok_ = false;
    Log(Channel::kCore, Level::kError, "stream: cannot create %s", name_.c_str());
    return false;
  }
  file_ = ownedFile_.get();
  uint8_t header[kStreamHeaderSize];
  std::memcpy(header, kStreamMagic, 6);
  header[6] = static_cast<uint8_t>(0x20 + kStreamVersion / 256);
  header[7] = static_cast<uint8_t>(0x20 + kStreamVersion % 256);
  // The header normally just enters the write buffer, being far below the chunk size, so a true
  // result here doesn't yet mean that the disk took it.
  return Put(header, sizeof header);
}

// Hands the buffered bytes to the file in one call. The buffer is emptied even after a short
// write, so those bytes are not tried again; ok_ stays false until the next open, and testing it
// before logging keeps one bad disk from filling the log.
bool Stream::FlushWrite() {
  if (!file_ || writeBuffer_.empty()) return ok_;
  int64_t n = static_cast<int64_t>(writeBuffer_.size());
  if (!replaces_.empty()) NoteSaveStep("write", replaces_.c_str());
  int64_t w = file_->Write(writeBuffer_.data(), n);
  writeBuffer_.clear();
  if (w != n) {
    if (ok_) Log(Channel::kCore, Level::kError, "stream: short write to %s", name_.c_str());
    ok_ = false;
  }
  return ok_;
}

// The one way into the write buffer for the Write methods. Because it returns the lasting ok_ flag
// and not the fate of this field alone, a caller can issue several writes and test the last
// result.
bool Stream::Put(const void* data, int64_t count) {
  if (!file_ || !writing_) return false;
  if (count <= 0) return ok_;
  writeBuffer_.append(static_cast<const char*>(data), static_cast<size_t>(count));
  if (writeBuffer_.size() >= kWriteChunk) FlushWrite();
  return ok_;
}

// The order is what protects the old file: flush, sync, close, then rename. Renaming before the
// sync could leave the target's name on incomplete data after a power loss. A second call does
// nothing and repeats the stored result.
bool Stream::CloseWrite() {
  if (!writing_) return ok_;
  FlushWrite();
  if (!replaces_.empty() && ownedFile_) {
    NoteSaveStep("sync", replaces_.c_str());
    if (ok_ && !ownedFile_->Sync()) {
      Log(Channel::kCore, Level::kError, "stream: %s could not be put on the disk", name_.c_str());
      ok_ = false;
    }
  }
  // Closed before the rename, since some platforms refuse to rename a file that is still open.
  ownedFile_.reset();
  file_ = nullptr;
  writing_ = false;
  if (!replaces_.empty()) {
    // The temporary name is derived again from the target, so TemporarySavePath has to give the
    // same answer here as it did in OpenWriteReplacing.
    const std::string temp = TemporarySavePath(replaces_.c_str());
    auto& fs = platform::GetFileSystem();
    if (ok_) {
      NoteSaveStep("rename", replaces_.c_str());
      if (fs.Rename(temp, platform::NormalizePath(replaces_))) {
        SyncDirectoryOf(replaces_.c_str());
      } else {
        Log(Channel::kCore, Level::kError, "stream: cannot replace %s", name_.c_str());
        ok_ = false;
      }
    }
    // Reached with ok_ false after a failed open, write, sync or rename alike; the target hasn't
    // been replaced in any of these cases.
    if (!ok_) fs.Remove(temp);
    replaces_.clear();
  }
  return ok_;
}

bool Stream::WriteInt(int32_t value) {
  uint8_t b[4];
  PutLe32(b, static_cast<uint32_t>(value));
  return Put(b, 4);
}

bool Stream::WriteFloat(float value) {
  // Copies the bit pattern without converting the value: 1.0f is 0x3F800000 and is stored as 00 00
  // 80 3F.
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  uint8_t b[4];
  PutLe32(b, bits);
  return Put(b, 4);
}

bool Stream::WriteByte(uint8_t value) { return Put(&value, 1); }

bool Stream::WriteVectorXyz(float x, float y, float z) {
  WriteFloat(x);
  WriteFloat(y);
  // The first two results can be dropped because a failure there keeps ok_ false, which this last
  // call returns.
  return WriteFloat(z);
}

bool Stream::WriteString(const char* text) {
  if (!file_ || !writing_) return false;
  if (!text) return WriteInt(0);
  size_t len = std::strlen(text);
  // Zero is taken by null, so an empty text needs its own mark, -1, for readers to tell the two
  // apart.
  if (len == 0) return WriteInt(-1);
  // Checked before anything is written, so a refused text leaves no length without its bytes. The
  // limit is even, so the longest odd length, 1048575, rounds up to 1048576, which readers still
  // accept.
  if (len > static_cast<size_t>(kMaxStreamString)) {
    Log(Channel::kCore, Level::kError, "stream: string of %zu bytes is too long for %s", len, name_.c_str());
    ok_ = false;
    return false;
  }
  // An odd length carries its terminating 0 so the count is even.
  int32_t n = static_cast<int32_t>(len + (len & 1));
  // "abc" stores 4 and then its three letters and the 0; "abcd" stores 4 and just its letters. The
  // reader finds the true length by looking for a 0.
  WriteInt(n);
  return Put(text, n);
}

// No count is stored with the block, so the reading code must know it. A null pointer is allowed
// when count is 0.
bool Stream::WriteBytes(const void* data, int32_t count) {
  if (count < 0 || (count > 0 && !data)) {
    ok_ = false;
    return false;
  }
  return Put(data, count);
}

bool Stream::WriteObjectNumber() {
  if (!file_ || !writing_) return false;
  return WriteInt(counter_++);
}

bool Stream::WriteObject(PersistentObject* object) {
  if (!object) {
    Log(Channel::kCore, Level::kError, "stream: null object written to %s", name_.c_str());
    ok_ = false;
    return false;
  }
  // The number is taken before Save runs, so objects framed inside this one get the following
  // numbers: the first object is 0 and its first child 1. ReadFramed counts in the same order.
  WriteObjectNumber();
  WriteInt(object->ClassId());
  object->Save(*this);
  // Save's own result isn't looked at; a failure inside it shows through the stream's flag.
  return !Failed();
}

// ---------------------------------------------------------------- reading

bool Stream::OpenRead(const char* path) {
  Close();
  counter_ = 0;
  ok_ = true;
  endLogged_ = false;
  name_ = path ? path : "";
  if (path) ownedFile_ = platform::GetFileSystem().OpenRead(path);
  if (!ownedFile_) {
    ok_ = false;
    Log(Channel::kCore, Level::kError, "stream: cannot open %s", name_.c_str());
    return false;
  }
  file_ = ownedFile_.get();
  buffer_ = std::make_unique<FileReadBuffer>(file_, -1, false);
  return ReadHeader();
}

bool Stream::OpenOnFile(platform::File* file, const char* name, int32_t limit) {
  Close();
  counter_ = 0;
  ok_ = true;
  endLogged_ = false;
  name_ = name ? name : "";
  file_ = file;
  if (!file_) {
    ok_ = false;
    Log(Channel::kCore, Level::kError, "stream: no file for %s", name_.c_str());
    return false;
  }
  buffer_ = std::make_unique<FileReadBuffer>(file_, limit, true);
  return ReadHeader();
}

bool Stream::OpenOnOwnedFile(std::unique_ptr<platform::File> file, const char* name, int32_t limit) {
  // Ownership moves after OpenOnFile, because its Close resets ownedFile_ and would destroy the
  // file just handed over. The stream keeps the file even when the open fails, and closes it
  // later.
  platform::File* raw = file.get();
  bool ok = OpenOnFile(raw, name, limit);
  ownedFile_ = std::move(file);
  return ok;
}

bool Stream::ReadHeader() {
  // Tested apart from the header read so that an empty file gets its own message.
  if (buffer_->Refill(-1) == 0) {
    Log(Channel::kCore, Level::kError, "stream: %s is empty", name_.c_str());
    ok_ = false;
    return false;
  }
  uint8_t header[kStreamHeaderSize];
  if (!ReadBlock(header, kStreamHeaderSize) || std::memcmp(header, kStreamMagic, 6) != 0) {
    Log(Channel::kCore, Level::kError, "stream: %s is not an archive stream", name_.c_str());
    ok_ = false;
    return false;
  }
  // Undoes both 0x20 offsets at once: bytes 0x20 and 0x7D give 8192 + 125 - 8224 = 93. Bytes below
  // 0x20 can make the result negative, which is refused next.
  version_ = header[6] * 256 + header[7] - 0x2020;
  if (version_ < 0) {
    Log(Channel::kCore, Level::kError, "stream: %s has a bad version", name_.c_str());
    ok_ = false;
    return false;
  }
  if (version_ > kStreamVersion) {
    Log(Channel::kCore, Level::kError, "stream: %s has version %d, newer than %d", name_.c_str(), version_,
        kStreamVersion);
    ok_ = false;
    return false;
  }
  return true;
}

void Stream::Close() {
  if (writing_) {
    CloseWrite();
    return;
  }
  // The buffer goes first, since it was built on the file pointer that the next line may destroy.
  // counter_, version_ and ok_ are left alone and can still be read after closing.
  buffer_.reset();
  ownedFile_.reset();
  file_ = nullptr;
}

// The shared exit of reads that found too little; it returns false in every case. `cut` tells
// whether part of the value had already been taken. A read error is tested first and fails the
// stream even without a cut. A stream that has already failed logs nothing more, and endLogged_
// limits the end message to one per open.
bool Stream::NoData(const char* what, bool cut) {
  // A file that fails to read has not ended: readers that stop at the end
  // must not take the data lost as a whole file.
  if (ok_ && buffer_ && buffer_->HadError()) {
    Log(Channel::kCore, Level::kError, "stream: reading %s failed", name_.c_str());
    ok_ = false;
    return false;
  }
  if (ok_ && !endLogged_) {
    // Reading on at a clean end is how readers find the end or an optional
    // trailing field, and leaves the stream good; a value cut in two is
    // damage and fails it.
    if (cut) {
      Log(Channel::kCore, Level::kWarn, "stream: %s ended inside %s", name_.c_str(), what);
    } else {
      Log(Channel::kCore, Level::kInfo, "stream: %s: read past the end (%s)", name_.c_str(), what);
    }
    endLogged_ = true;
  }
  if (cut) ok_ = false;
  return false;
}

// `out` is written only once all four bytes are there, which is why the readers above it leave
// their outputs unchanged on failure.
bool Stream::Take4(uint8_t out[4]) {
  if (!buffer_ || !ok_) return NoData("a value", false);
  if (buffer_->left >= 4) {
    std::memcpy(out, buffer_->cursor, 4);
    buffer_->cursor += 4;
    buffer_->left -= 4;
    return true;
  }
  // The value straddles two blocks. With 2 bytes left, those go to tmp, the buffer is refilled,
  // and the loop takes the other 2 from the new block. If no new block comes, k tells a clean end
  // (0) from a cut value (1 to 3).
  int k = buffer_->left;
  uint8_t tmp[4];
  std::memcpy(tmp, buffer_->cursor, static_cast<size_t>(k));
  buffer_->cursor += k;
  buffer_->left = 0;
  if (buffer_->Refill(-1) == 0) return NoData("a value", k > 0);
  while (k < 4) {
    if (buffer_->left == 0) return NoData("a value", true);
    tmp[k++] = *buffer_->cursor++;
    --buffer_->left;
  }
  std::memcpy(out, tmp, 4);
  return true;
}

bool Stream::ReadInt(int32_t* out) {
  uint8_t b[4];
  if (!Take4(b)) return false;
  *out = static_cast<int32_t>(GetLe32(b));
  return true;
}

bool Stream::ReadUInt(uint32_t* out) {
  uint8_t b[4];
  if (!Take4(b)) return false;
  *out = GetLe32(b);
  return true;
}

bool Stream::ReadFloat(float* out) {
  uint8_t b[4];
  if (!Take4(b)) return false;
  uint32_t bits = GetLe32(b);
  std::memcpy(out, &bits, 4);
  return true;
}

bool Stream::ReadByte(uint8_t* out) {
  if (!buffer_ || !ok_) return NoData("a byte", false);
  if (buffer_->left == 0 && buffer_->Refill(-1) == 0) return NoData("a byte", false);
  *out = *buffer_->cursor++;
  --buffer_->left;
  return true;
}

bool Stream::ReadBytes(void* dst, int32_t count) {
  auto* out = static_cast<uint8_t*>(dst);
  if (count < 0) {
    Log(Channel::kCore, Level::kError, "stream: negative byte count %d in %s", count, name_.c_str());
    ok_ = false;
    return false;
  }
  if (count == 0) return ok_;
  if (!buffer_ || !ok_) {
    std::memset(out, 0, static_cast<size_t>(count));
    return NoData("a block", false);
  }
  // Strictly less: a read that exactly empties the block takes the longer path below, whose Refill
  // then makes the next block ready.
  if (count < buffer_->left) {
    std::memcpy(out, buffer_->cursor, static_cast<size_t>(count));
    buffer_->cursor += count;
    buffer_->left -= count;
    return true;
  }
  // Takes what the block still holds and reads the remainder past the buffer: with 100 bytes left
  // and 300 wanted, 100 are copied and 200 go straight into dst.
  int32_t first = buffer_->left;
  std::memcpy(out, buffer_->cursor, static_cast<size_t>(first));
  buffer_->cursor += first;
  buffer_->left = 0;
  int64_t got = first;
  if (count > first) got += buffer_->ReadDirect(out + first, count - first);
  buffer_->Refill(-1);
  if (got < count) {
    std::memset(out + got, 0, static_cast<size_t>(count - got));
    return NoData("a block", got > 0);
  }
  return true;
}

// The outcome is in *kind. A length that couldn't be read counts as kind 0, the same as a stored
// null, so callers that must tell these apart look at the stream's state.
int Stream::ReadStringCore(std::string* text, int* kind) {
  text->clear();
  int32_t n = 0;
  if (!ReadInt(&n)) {
    *kind = 0;
    return 0;
  }
  if (n == 0) {
    *kind = 0;
    return 0;
  }
  if (n == -1) {
    *kind = 1;
    return 0;
  }
  // Tested before the text is allocated, so a corrupt length can't ask for more than the limit or
  // than the data still holds. When the amount left is unknown (-1), the fixed limit alone
  // applies.
  int64_t left = BytesLeftHint();
  if (n < -1 || n > kMaxStreamString || (left >= 0 && n > left)) {
    Log(Channel::kCore, Level::kError, "stream: bad string length %d in %s", n, name_.c_str());
    ok_ = false;
    *kind = -1;
    return 0;
  }
  // An odd count (never written by our writers) is followed by a stored
  // terminator byte.
  int32_t bytes = (n & 1) ? n + 1 : n;
  std::string raw(static_cast<size_t>(bytes), '\0');
  if (!ReadBytes(raw.data(), bytes)) {
    *kind = -1;
    return 0;
  }
  // Drops the padding 0 of an odd-length text: a stored 4 with "abc" and a 0 gives 3. A 0 inside
  // the text ends it early, and n caps the result when an odd count's terminator byte isn't 0.
  size_t len = std::min<size_t>(static_cast<size_t>(n), std::strlen(raw.c_str()));
  text->assign(raw.data(), len);
  *kind = 2;
  return 1;
}

bool Stream::ReadString(char** out) {
  std::string text;
  int kind = 0;
  ReadStringCore(&text, &kind);
  if (kind == 0 || kind == -1) {
    *out = nullptr;
    return false;
  }
  *out = CopyStreamString(text.c_str());
  // False for the empty string as well, although *out then holds an allocated "" that the caller
  // has to free.
  return kind == 2;
}

bool Stream::ReadStringInto(char* buffer, int32_t size) {
  std::string text;
  int kind = 0;
  ReadStringCore(&text, &kind);
  // Tested after the string was read, so the stream moves past it even when there is no buffer to
  // fill.
  if (!buffer || size <= 0) return false;
  // One byte is kept for the terminator: a size of 8 takes at most 7 characters, and a cut text
  // still returns true.
  size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return kind == 2;
}

bool Stream::ReadStdString(std::string* out, bool* isNull) {
  int kind = 0;
  ReadStringCore(out, &kind);
  if (isNull) *isNull = kind == 0 || kind == -1;
  return kind == 2;
}

bool Stream::ReadObjectNumber() {
  int32_t n = 0;
  if (!ReadInt(&n)) return false;
  // A number that doesn't match is no error: it is consumed, and the counter stays, so
  // ObjectCounter reports the matches.
  if (n == counter_) ++counter_;
  return true;
}

// An unknown class is logged and gives null without failing the stream by itself. ReadFramed turns
// that into a failure, while CheckClassTag just answers false.
const ClassInfo* Stream::ReadClassTag(int mode) {
  if (version_ < kStreamFirstVersionWithClassIds) {
    std::string text;
    int kind = 0;
    ReadStringCore(&text, &kind);
    if (Failed()) return nullptr;
    if (text.size() > static_cast<size_t>(kMaxClassNameLength)) {
      Log(Channel::kCore, Level::kError, "stream: class name of %zu characters in %s", text.size(), name_.c_str());
      ok_ = false;
      return nullptr;
    }
    // Old class names are read into this thread's scratch text area.
    ThreadScratch* scratch = GetThreadScratch();
    char* area = scratch ? scratch->text : fallbackTextArea;
    std::memcpy(area, text.c_str(), text.size() + 1);
    const char* name = area;
    for (size_t i = 0; i < std::size(kOldClassNames); ++i) {
      const OldClassName& old = kOldClassNames[i];
      // Named reads map both old names; class-tag checks only the second.
      bool wanted = mode == kMapBoth || (mode == kMapSecond && i == 1);
      // In a version 12 file "ObjList" becomes "ObjectList" (12 is below 16), but "NamedObject"
      // stays as it is (12 is not below 11).
      if (wanted && version_ < old.belowVersion && std::strcmp(name, old.oldName) == 0) {
        name = old.currentName;
      }
    }
    const ClassInfo* info = ClassRegistry::FindByName(name);
    if (!info) Log(Channel::kCore, Level::kError, "stream: unknown class \"%s\" in %s", name, name_.c_str());
    return info;
  }
  int32_t id = -1;
  if (!ReadInt(&id)) return nullptr;
  const ClassInfo* info = ClassRegistry::GetById(id);
  if (!info) Log(Channel::kCore, Level::kError, "stream: unknown class id %d in %s", id, name_.c_str());
  return info;
}

bool Stream::ReadFramed(const ClassInfo* expected, bool named, PersistentObject** out) {
  *out = nullptr;
  if (Failed()) return false;
  // AtEnd may itself fail the stream on a read error, so the flag is asked afterwards; a clean end
  // returns true with *out null.
  if (AtEnd()) return !Failed();
  if (!ReadObjectNumber()) return false;
  if (AtEnd()) {
    // A number with no class after it is a cut frame, not the clean end
    // found above.
    if (!Failed()) Log(Channel::kCore, Level::kError, "stream: %s ends inside an object frame", name_.c_str());
    ok_ = false;
    return false;
  }
  const ClassInfo* info = ReadClassTag(named ? kMapBoth : kMapNone);
  if (!info) {
    ok_ = false;
    return false;
  }
  // The class is checked before create runs, so a refused frame leaves no object to free.
  if (expected && !ClassRegistry::InfoIsKindOf(info, expected)) {
    Log(Channel::kCore, Level::kError, "stream: object of class %s where %s was expected in %s", info->name,
        expected->name, name_.c_str());
    ok_ = false;
    return false;
  }
  if (!info->create) {
    Log(Channel::kCore, Level::kError, "stream: class %s cannot be created (in %s)", info->name, name_.c_str());
    ok_ = false;
    return false;
  }
  // A Load may read further objects from this same stream and so come back here. The limit keeps
  // corrupt data from exhausting the call stack: 64 objects can stand one inside another, counting
  // the outermost, and the next is refused.
  if (nesting_ >= kMaxObjectNesting) {
    Log(Channel::kCore, Level::kError, "stream: objects nested too deeply in %s", name_.c_str());
    ok_ = false;
    return false;
  }
  PersistentObject* object = info->create();
  if (!object) {
    Log(Channel::kCore, Level::kError, "stream: creating class %s failed (in %s)", info->name, name_.c_str());
    ok_ = false;
    return false;
  }
  *out = object;
  bool isNode = ClassRegistry::InfoIsKindOf(info, &NamedNode::kClassInfo);
  auto* node = isNode ? static_cast<NamedNode*>(object) : nullptr;
  // The two kinds of read differ in when the node joins its list: a plain read attaches it first,
  // so it is already a member while Load runs, and a named read attaches it afterwards. The named
  // read attaches even when Load failed.
  if (node && !named) node->AttachToList(node->DefaultList());
  ++nesting_;
  const bool loaded = object->Load(*this);
  --nesting_;
  // A Load that found its data missing refuses the object even where the
  // data ended cleanly between two fields.
  if (!loaded && ok_) {
    Log(Channel::kCore, Level::kError, "stream: %s: the %s object's data is incomplete", name_.c_str(), info->name);
    ok_ = false;
  }
  if (node && named) node->AttachToList(node->DefaultList());
  return !Failed();
}

bool Stream::ReadObject(PersistentObject** out) {
  TraceScope scope("Stream::ReadObject");
  return ReadFramed(nullptr, false, out);
}

bool Stream::ReadObjectOfKind(const ClassInfo* expected, PersistentObject** out) {
  TraceScope scope("Stream::ReadObject");
  return ReadFramed(expected, false, out);
}

bool Stream::ReadNamedObject(NamedNode** out) {
  PersistentObject* o = nullptr;
  bool ok = ReadFramed(&NamedNode::kClassInfo, true, &o);
  *out = static_cast<NamedNode*>(o);
  return ok;
}

bool Stream::ReadNamedObjectOfKind(const ClassInfo* expected, NamedNode** out) {
  PersistentObject* o = nullptr;
  // A given `expected` has to be NamedNode or a class derived from it, since the cast below rests
  // on this check.
  bool ok = ReadFramed(expected ? expected : &NamedNode::kClassInfo, true, &o);
  *out = static_cast<NamedNode*>(o);
  return ok;
}

// The number and tag are consumed whether they match or not, so after a false answer the stream
// stands behind the tag. With a null object, a failed stream or no data left, nothing is consumed.
bool Stream::CheckClassTag(const PersistentObject* object) {
  if (!object || Failed() || AtEnd()) return false;
  if (!ReadObjectNumber()) return false;
  if (version_ < kStreamFirstVersionWithClassIds) {
    const ClassInfo* info = ReadClassTag(kMapSecond);
    return info && info == object->GetClassInfo();
  }
  int32_t id = -1;
  if (!ReadInt(&id)) return false;
  return ClassRegistry::IsExactly(object, id);
}

// May read the next block to find its answer. A failed stream with bytes still buffered is not at
// its end, so read loops have to test Failed as well.
bool Stream::AtEnd() {
  if (!file_ || !buffer_) return true;
  if (buffer_->left > 0) return false;
  if (buffer_->Refill(-1) > 0) return false;
  // A file that fails to read is not a file that ended: readers that stop
  // at the end must not take the data lost as a whole file.
  if (buffer_->HadError() && ok_) {
    Log(Channel::kCore, Level::kError, "stream: reading %s failed", name_.c_str());
    ok_ = false;
  }
  return true;
}

int64_t Stream::BytesLeftHint() {
  if (!buffer_) return 0;
  int64_t after = buffer_->BytesAfterBlock();
  if (after < 0) return -1;
  return buffer_->left + after;
}

int32_t LoadObjectFile(const char* path) {
  TraceScope scope("LoadObjectFile");
  if (!path || !FileExists(path)) return 0;
  Stream stream;
  if (!stream.OpenRead(path)) return 0;
  // Every pass either consumes at least an object number or fails the stream, so the loop ends.
  while (!stream.AtEnd() && !stream.Failed()) {
    PersistentObject* object = nullptr;
    stream.ReadObject(&object);
    // A node stays in its default list; any other object, and a list (which
    // joins no other list), has no owner here.
    if (object && (!ClassRegistry::IsKindOf(object, kClassIdNamedNode) ||
                   static_cast<NamedNode*>(object)->List() == object)) {
      delete object;
    }
  }
  // Framed objects read inside others are counted too. After a failure partway this is the count
  // reached so far, and nodes already read stay in their lists.
  int32_t count = stream.ObjectCounter();
  stream.Close();
  return count;
}

}  // namespace core
