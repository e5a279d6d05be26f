// The archive stream: the one versioned binary format of zones, world trees,
// paths, textures, sprite sets, game variables, saved games and profiles.
//
// File layout (little-endian, nothing aligned or padded):
//   offset 0  6 bytes  magic "ARCHIV"
//   offset 6  1 byte   0x20 + version / 256
//   offset 7  1 byte   0x20 + version % 256   (version 93 = 0x20 0x7D)
//   offset 8  ...      fields in the order the writing code writes them
// Field encodings:
//   integer  4   signed 32-bit          float  4  IEEE single
//   vector  12   three floats x, y, z   byte   1
//   string 4+n   n = 0: none (null); n = -1: empty; else the length raised
//                to an even count (odd-length texts carry their 0 byte),
//                then n bytes
//   packed name 8  first word (characters 4-7), then second (0-3)
//   object  8+   object number, class id (before version 60: the class name
//                as a string), then the object's fields, base part first
// Writers always write version 93; readers accept 0..93 and each class's Load
// tests Version() for older layouts.
//
// Failure: the ok flag only goes from good to failed: a failed open, a bad
// header, a short write, a read that runs out of data inside a field, a
// refused string or object, or SetFailed. Every later read finds no data.
// Running out of data at a clean end between two fields leaves the flag as
// it is: readers test AtEnd and the read results.
// A stream belongs to the thread that opened it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class File;
}

namespace core {

class PersistentObject;
class NamedNode;
struct ClassInfo;
class FileReadBuffer;

inline constexpr int32_t kStreamVersion = 93;
inline constexpr int32_t kStreamFirstVersionWithClassIds = 60;
inline constexpr int32_t kStreamHeaderSize = 8;
inline constexpr uint8_t kStreamMagic[6] = {'A', 'R', 'C', 'H', 'I', 'V'};
// Longest string a reader accepts; longer lengths are refused as corrupt.
inline constexpr int32_t kMaxStreamString = 1 << 20;
// Longest class name of an old-version object frame (the scratch text area).
inline constexpr int32_t kMaxClassNameLength = 255;
// Objects framed inside objects deeper than this are refused.
inline constexpr int32_t kMaxObjectNesting = 64;

// Frees a text that ReadString allocated.
void FreeStreamString(char* text);
// A heap copy for a text field (null stays null), freed by FreeStreamString.
char* CopyStreamString(const char* text);

class Stream {
 public:
  Stream();
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // ---- Writing ----
  // Creates the file (emptying an existing one) and writes the header; a
  // failure is logged and leaves the stream failed.
  bool OpenWrite(const char* path);
  // The same for a saved game's file: the data goes to a temporary file
  // beside it (TemporarySavePath), and CloseWrite syncs it and renames it
  // over `path` only when everything was written; on a failure the old file
  // stays as it was and the temporary one is removed.
  bool OpenWriteReplacing(const char* path);
  // Flushes and closes; false when anything was lost.
  bool CloseWrite();
  // Each returns the ok flag (false without a file).
  bool WriteInt(int32_t value);
  bool WriteFloat(float value);
  bool WriteByte(uint8_t value);
  bool WriteVectorXyz(float x, float y, float z);
  template <typename V>
  bool WriteVector(const V& v) {
    return WriteVectorXyz(v.x, v.y, v.z);
  }
  bool WriteString(const char* text);  // null writes "none"
  bool WriteBytes(const void* data, int32_t count);
  // Writes the counter, then counts up.
  bool WriteObjectNumber();
  // Object number, class id, then the object's Save; a null object writes
  // nothing and fails.
  bool WriteObject(PersistentObject* object);

  // ---- Reading ----
  // Opens a whole file; failures (no file, empty file, bad magic, version out
  // of 0..93) are logged with the path and leave the stream failed.
  bool OpenRead(const char* path);
  // Reads from an open file (not owned, not closed here) from its current
  // position, at most `limit` bytes in all (limit < 0: to the end); `name`
  // is used in messages. The file is moved to this stream's own position
  // before each read, so streams may share a handle.
  bool OpenOnFile(platform::File* file, const char* name, int32_t limit);
  // The same over a file the stream takes over and closes.
  bool OpenOnOwnedFile(std::unique_ptr<platform::File> file, const char* name, int32_t limit);
  void Close();

  // Each returns true when a value was read; at the end of the data the
  // output is unchanged and false is returned (the stream stays good unless
  // the value was cut in two).
  bool ReadInt(int32_t* out);
  bool ReadUInt(uint32_t* out);
  bool ReadFloat(float* out);
  bool ReadByte(uint8_t* out);
  // Components are stored as they complete.
  template <typename V>
  bool ReadVector(V* out) {
    return ReadFloat(&out->x) && ReadFloat(&out->y) && ReadFloat(&out->z);
  }
  // count bytes into dst; false (the rest of dst zeroed) when the data ended
  // first or count is negative. A block cut short or a negative count fails
  // the stream; no data at all at a clean end does not.
  bool ReadBytes(void* dst, int32_t count);
  bool ReadBlock(void* dst, int32_t count) { return ReadBytes(dst, count); }

  // A string into a text the stream allocates (free with FreeStreamString):
  // *out is null for "none" and "" for the empty string; true only when a
  // text of stored length above 0 was read. Any previous *out is not freed.
  bool ReadString(char** out);
  // A string into a caller's buffer of `size` bytes: "none" and the empty
  // string give ""; a longer text is cut to the buffer (its bytes are still
  // consumed). True only when a text of stored length above 0 was read.
  bool ReadStringInto(char* buffer, int32_t size);
  // A string into a std::string ("" for none and empty); *isNull, when given,
  // tells "none" apart.
  bool ReadStdString(std::string* out, bool* isNull = nullptr);

  // Reads an object number; the counter advances when it matches.
  bool ReadObjectNumber();
  // One framed object: its class is looked up by id (by name before version
  // 60), created, attached to its class's default list when it is a named
  // node, and loaded. At the end of the data: true and *out = null. A frame
  // cut after its number, an unknown class, a class without a create
  // function or too deep nesting fails the stream and makes nothing; a Load
  // that returns false fails it too. Returns whether the stream is good; an
  // object made before a failed Load is still stored in *out.
  bool ReadObject(PersistentObject** out);
  // As ReadObject, refusing (failed, nothing made) a class that is not
  // `expected` or derived from it.
  bool ReadObjectOfKind(const ClassInfo* expected, PersistentObject** out);
  template <typename T>
  bool ReadObjectAs(T** out) {
    PersistentObject* o = nullptr;
    bool ok = ReadObjectOfKind(&T::kClassInfo, &o);
    *out = static_cast<T*>(o);
    return ok;
  }
  // For named nodes: maps the two old class names, loads first, then joins
  // the class's default list. A class that is not a named node is refused.
  bool ReadNamedObject(NamedNode** out);
  // As ReadNamedObject, refusing (failed, nothing made) a class that is not
  // `expected` or derived from it.
  bool ReadNamedObjectOfKind(const ClassInfo* expected, NamedNode** out);
  bool ReadObjectChecked(PersistentObject** out) { return ReadObject(out) && !Failed(); }
  bool ReadNamedObjectAndCheck(NamedNode** out) { return ReadNamedObject(out) && !Failed(); }
  // Reads the next object's tag: true when it names this object's class.
  // False at the end of the data.
  bool CheckClassTag(const PersistentObject* object);

  // True when no file is open, or the data has ended and the block is empty.
  // A read error found here also fails the stream.
  bool AtEnd();
  bool Failed() const { return !ok_; }
  void SetFailed() { ok_ = false; }
  int32_t Version() const { return version_; }
  int32_t ObjectCounter() const { return counter_; }
  const char* Name() const { return name_.c_str(); }
  bool IsOpen() const { return file_ != nullptr; }
  // Bytes of data still to come, -1 when unknown (for sanity checks of
  // counts and lengths read from the data).
  int64_t BytesLeftHint();

 private:
  bool Take4(uint8_t out[4]);
  bool NoData(const char* what, bool cut);
  bool ReadHeader();
  bool FlushWrite();
  bool Put(const void* data, int64_t count);
  // Reads a string: length check, then bytes; `text` receives the text (cut
  // to cap - 1 when cap > 0). kind: 0 none, 1 empty, 2 text, -1 refused.
  int ReadStringCore(std::string* text, int* kind);
  enum { kMapNone, kMapBoth, kMapSecond };
  const ClassInfo* ReadClassTag(int mode);
  bool ReadFramed(const ClassInfo* expected, bool named, PersistentObject** out);

  int32_t counter_ = 0;
  bool ok_ = true;
  bool writing_ = false;
  bool endLogged_ = false;
  int32_t version_ = 0;
  int32_t nesting_ = 0;
  platform::File* file_ = nullptr;
  std::unique_ptr<platform::File> ownedFile_;
  std::unique_ptr<FileReadBuffer> buffer_;
  std::string name_;
  std::string writeBuffer_;
  // The file a replacing write renames its temporary file to (empty for a
  // plain write).
  std::string replaces_;
};

// Reads every object of a file into its class's default list; returns the
// number of objects whose numbers matched (0 when there is no such file).
int32_t LoadObjectFile(const char* path);

}  // namespace core
