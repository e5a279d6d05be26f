// The small file helpers the program uses everywhere: existence, creating a
// directory path, scanning a directory with a wildcard pattern, and the
// current directory. All go through the platform file-system layer.
#pragma once

#include <string>
#include <vector>

namespace core {

// 1 when a file or directory of that path exists ('\' is taken as '/').
bool FileExists(const char* path);
// Creates every missing directory of the path; with lastIsFile the last part
// names a file and is not created. True when the path (or, with lastIsFile,
// its directory) exists afterwards.
bool MakeDirectories(const char* path, bool lastIsFile);
// The current directory (at most 256 characters) in a static buffer.
const char* GetCurrentDir();

// True when a name taken from data can be used below a data directory: not
// empty, not absolute, no '.' or '..' component, no drive colon, no empty
// component, at most maxLength characters.
bool IsSafeRelativeName(const char* name, int maxLength);

// Saving in steps that a kill at any instant cannot tear: a file is written
// to a temporary name beside it (a name starting with a full stop), flushed
// to the disk and renamed over the old one.
//
// Every step of a save (one write, one sync, one copy, one rename) first
// calls the save-step hook, so tests can stop a save at each of them; null
// by default.
using SaveStepHook = void (*)(const char* step, const char* path);
void SetSaveStepHook(SaveStepHook hook);
void NoteSaveStep(const char* step, const char* path);
// The temporary name a save of `path` writes first: ".<file>.tmp" beside it.
std::string TemporarySavePath(const char* path);
// Puts a directory's entries on the disk.
bool SyncDirectoryOf(const char* path);
// Copies a file to `to` the same way (temporary file, sync, rename); false
// (nothing at `to` changed) when the source cannot be read or the copy
// cannot be written.
bool CopyFileReplacing(const char* from, const char* to);
// Removes a directory and everything in it; true when it is gone.
bool RemoveTree(const char* path);

// Walks the entries of a directory that match a pattern such as
// "zones/*.zon" ('*' and '?', case-insensitive); the two dot entries are
// never returned.
class DirectoryScan {
 public:
  explicit DirectoryScan(const char* pattern);
  ~DirectoryScan();
  DirectoryScan(const DirectoryScan&) = delete;
  DirectoryScan& operator=(const DirectoryScan&) = delete;

  // *out = the next name (valid until the next call) and true; null and
  // false at the end.
  bool Next(const char** out);
  // The next Next starts again from the first entry.
  void Rewind();

 private:
  std::string pattern_;
  bool started_ = false;
  bool more_ = true;
  std::vector<std::string> names_;
  size_t index_ = 0;
  std::string current_;
};

}  // namespace core
