// The file-system layer: opening files for binary reading and writing,
// existence tests, directory creation and listing. Paths use '/' ('\' from
// data is turned into '/'); names are looked up without regard to letter
// case, because the game's data was made on a case-insensitive system. That
// lookup finds what exists: a file being created keeps its own name exactly
// (its directories are still found without regard to case), and the tools
// switch the lookup off to use the user's paths as given.
// A real implementation over the host and an in-memory fake with fault
// injection for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An open binary file. Not shared between threads without a lock of the
// caller's own.
class File {
 public:
  virtual ~File() = default;
  // Bytes read into dst (0 at the end of the file, -1 on an error).
  virtual int64_t Read(void* dst, int64_t count) = 0;
  // Bytes written (fewer than count on a short write, -1 on an error).
  virtual int64_t Write(const void* src, int64_t count) = 0;
  // Moves to an absolute position; false when it cannot.
  virtual bool Seek(int64_t position) = 0;
  virtual int64_t Tell() = 0;
  // Size in bytes, -1 when unknown.
  virtual int64_t Size() = 0;
  // Puts what was written on the disk before returning; false when it
  // cannot (a saved game then counts as not saved).
  virtual bool Sync() { return true; }
};

// An advisory lock on a file, held until the object is destroyed (or the
// process ends).
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Null when the file cannot be opened.
  virtual std::unique_ptr<File> OpenRead(const std::string& path) = 0;
  // Creates the file or empties an existing one of exactly that name (never
  // one whose name differs only by case); null on failure.
  virtual std::unique_ptr<File> OpenWrite(const std::string& path) = 0;
  // A file or a directory of that path exists.
  virtual bool Exists(const std::string& path) = 0;
  virtual bool IsDirectory(const std::string& path) = 0;
  // Creates one directory (its parent must exist); true when it exists after.
  virtual bool MakeDirectory(const std::string& path) = 0;
  // The names in a directory, without the two dot entries; false when the
  // directory cannot be read.
  virtual bool ListDirectory(const std::string& path, std::vector<std::string>* names) = 0;
  virtual std::string CurrentDirectory() = 0;
  // Renames a file or a directory in one step; an existing file at `to` is
  // replaced, an existing directory only when it is empty. The new name is
  // taken exactly as written (its directories found as for OpenWrite).
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  // Swaps two existing entries in one step; false, changing nothing, where
  // the system cannot (the caller then falls back to two renames).
  virtual bool Exchange(const std::string& a, const std::string& b) = 0;
  // Removes a file or an empty directory; true when it is gone afterwards.
  virtual bool Remove(const std::string& path) = 0;
  // Puts a directory's entries (names created, renamed, removed) on the
  // disk.
  virtual bool SyncDirectory(const std::string& path) = 0;
  // Creates the file when missing and takes an exclusive lock on it without
  // waiting; null when another holder (another process) has it.
  virtual std::unique_ptr<FileLock> TryLock(const std::string& path) = 0;
};

// The user's data directory of a program: $XDG_DATA_HOME/<program> when that
// is an absolute path, else ~/.local/share/<program>; empty without either.
std::string DefaultUserDataDir(const std::string& program);

// Host paths used exactly as given, without the case-insensitive lookup
// (the tools, whose paths a user types). Off by default.
void SetExactPaths(bool exact);
bool ExactPaths();

// The file system every caller uses; the host's unless a test replaced it.
FileSystem& GetFileSystem();
// Replaces the file system (not owned); null restores the host's.
void SetFileSystem(FileSystem* fs);

// '\' becomes '/'.
std::string NormalizePath(std::string_view path);

// Case-insensitive match of a name against a pattern with '*' and '?'.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// In-memory file system for tests: files and directories live in maps keyed
// by the lower-cased normalised path; the working directory is "/mem".
class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  std::unique_ptr<File> OpenRead(const std::string& path) override;
  std::unique_ptr<File> OpenWrite(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  bool MakeDirectory(const std::string& path) override;
  bool ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  std::string CurrentDirectory() override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Exchange(const std::string& a, const std::string& b) override;
  bool Remove(const std::string& path) override;
  bool SyncDirectory(const std::string& path) override;
  std::unique_ptr<FileLock> TryLock(const std::string& path) override;

  // Puts a file (creating its parent directories).
  void PutFile(const std::string& path, std::vector<uint8_t> bytes);
  // The bytes of a file, or false when there is none.
  bool GetFile(const std::string& path, std::vector<uint8_t>* bytes) const;
  // Fault injection: writes fail after this many more bytes (-1 = never).
  void SetWriteBudget(int64_t bytes);
  // Fault injection: reads of any file fail with -1 after this many more
  // bytes (-1 = never).
  void SetReadBudget(int64_t bytes);
  // Fault injection: opening for reading fails.
  void SetFailOpenRead(bool fail);
  // Fault injection: Exchange answers that it cannot, as on a system
  // without an atomic swap.
  void SetNoExchange(bool none);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
