// The host's file system over POSIX calls. A path that does not exist as
// written is resolved component by component without regard to letter case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/file_system.h"

namespace platform {

namespace {

// Serves file requests with POSIX calls after turning the caller's path into one that fits the
// disk. Paths of things expected to exist go through Resolve, which tolerates a different letter
// case, while names about to be created go through ResolveForCreate, which keeps the last
// component as written. Opened descriptors pass into HostFile or HostLock objects, whose
// destructors close them. The only shared state is the exact-paths switch, read on each lookup, so
// a change affects later calls but not files already open.
class HostFile : public File {
 public:
  explicit HostFile(int fd) : fd_(fd) {}
  ~HostFile() override { ::close(fd_); }

  int64_t Read(void* dst, int64_t count) override {
    if (count <= 0) return 0;
    int64_t total = 0;
    auto* out = static_cast<char*>(dst);
    // One read call may return less than asked, so the loop continues until count is met or the
    // end is reached. A signal only causes a retry. If 60 of 100 bytes arrived before an error,
    // the result is 60; -1 is returned only when nothing was read.
    while (total < count) {
      ssize_t r = ::read(fd_, out + total, static_cast<size_t>(count - total));
      if (r < 0) {
        if (errno == EINTR) continue;
        return total > 0 ? total : -1;
      }
      if (r == 0) break;
      total += r;
    }
    return total;
  }

  int64_t Write(const void* src, int64_t count) override {
    if (count <= 0) return 0;
    int64_t total = 0;
    auto* in = static_cast<const char*>(src);
    // Follows the same rule as Read: partial writes are continued, and an error after some
    // progress gives the byte count so far. A caller must therefore compare the result with count,
    // not just test for -1.
    while (total < count) {
      ssize_t w = ::write(fd_, in + total, static_cast<size_t>(count - total));
      if (w < 0) {
        if (errno == EINTR) continue;
        return total > 0 ? total : -1;
      }
      if (w == 0) break;
      total += w;
    }
    return total;
  }

  bool Seek(int64_t position) override {
    // The negative test comes first because lseek would reject such an offset anyway, and its -1
    // would equal a requested position of -1.
    return position >= 0 && ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) == position;
  }
  int64_t Tell() override { return ::lseek(fd_, 0, SEEK_CUR); }
  int64_t Size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
  }
  bool Sync() override { return ::fsync(fd_) == 0; }

 private:
  int fd_;
};

bool PathExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

std::string Join(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

// The name in a directory that equals `name` ignoring case; empty when none.
std::string FindNoCase(const std::string& dir, const std::string& name) {
  // An empty directory means the current one, which is what Resolve passes for the first component
  // of a relative path.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      // The name is copied out here because closedir releases the entry it points into. If several
      // names differ only by case, the first in directory order wins.
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// Atomic so that the switch can be read by lookups on one thread while another sets it; no other
// data depends on its order.
std::atomic<bool> exactPaths{false};

// The existing path that matches `path` ignoring case, component by
// component; components that match nothing are kept as written. With exact
// paths on, the path as given.
std::string Resolve(const std::string& raw) {
  std::string path = NormalizePath(raw);
  if (exactPaths.load(std::memory_order_relaxed)) return path;
  // A path that exists as written is taken at once, so an exact spelling beats other spellings in
  // the same directory and the usual case costs one stat.
  if (path.empty() || PathExists(path)) return path;
  // An absolute path starts from the root and a relative one from an empty base. If the disk holds
  // /data/Maps/A.txt, then /data/maps/a.TXT grows as /data, /data/Maps, /data/Maps/A.txt.
  std::string base = path[0] == '/' ? "/" : "";
  size_t pos = base.size();
  bool matching = true;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string comp = path.substr(pos, slash - pos);
    pos = slash + 1;
    // Doubled and trailing slashes give empty components, which are dropped.
    if (comp.empty()) continue;
    std::string next = Join(base, comp);
    if (matching && !PathExists(next) && comp != "." && comp != "..") {
      std::string alt = FindNoCase(base, comp);
      if (!alt.empty()) {
        next = Join(base, alt);
      } else {
        // Once a component has no match, nothing below it can exist, so the rest is appended as
        // written without reading more directories.
        matching = false;
      }
    }
    base = next;
  }
  return base;
}

// The path a new file is created at: its directories found as Resolve finds
// them, its own name exactly as given, so a file whose name differs only by
// case is never the one emptied.
std::string ResolveForCreate(const std::string& raw) {
  std::string path = NormalizePath(raw);
  const size_t slash = path.rfind('/');
  // A bare name lies in the current directory, so there is no directory part to look up.
  if (slash == std::string::npos) return path;
  // For a file directly under the root the directory part would be an empty string, and Join would
  // then turn /x into the relative name x; the root is therefore supplied here. With a directory
  // save on disk, Save/New.dat becomes save/New.dat.
  std::string dir = slash == 0 ? std::string("/") : Resolve(path.substr(0, slash));
  return Join(dir, path.substr(slash + 1));
}

// Owns the descriptor that carries the flock. Closing it drops the lock, and the lock file itself
// stays on the disk.
class HostLock : public FileLock {
 public:
  explicit HostLock(int fd) : fd_(fd) {}
  ~HostLock() override { ::close(fd_); }

 private:
  int fd_;
};

class HostFs final : public FileSystem {
 public:
  std::unique_ptr<File> OpenRead(const std::string& path) override {
    std::string p = Resolve(path);
    if (p.empty()) return nullptr;
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // Opening a directory read-only succeeds on POSIX, so it has to be refused here. The check
    // uses the descriptor, so it concerns the very object that was opened.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<HostFile>(fd);
  }

  std::unique_ptr<File> OpenWrite(const std::string& path) override {
    std::string p = ResolveForCreate(path);
    if (p.empty()) return nullptr;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return std::make_unique<HostFile>(fd);
  }

  bool Exists(const std::string& path) override {
    std::string p = Resolve(path);
    return !p.empty() && PathExists(p);
  }

  bool IsDirectory(const std::string& path) override {
    std::string p = Resolve(path);
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool MakeDirectory(const std::string& path) override {
    std::string p = Resolve(path);
    if (p.empty()) return false;
    if (::mkdir(p.c_str(), 0755) == 0) return true;
    // mkdir also fails when the entry is already there; that counts as success for a directory but
    // not for a file.
    return IsDirectory(p);
  }

  bool ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    std::string p = Resolve(path);
    DIR* d = ::opendir(p.empty() ? "." : p.c_str());
    if (!d) return false;
    // Names are appended to the caller's vector, which is not cleared first.
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      names->push_back(n);
    }
    ::closedir(d);
    return true;
  }

  std::string CurrentDirectory() override {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return ".";
    return buf;
  }

  bool Rename(const std::string& from, const std::string& to) override {
    std::string src = Resolve(from);
    // The target keeps its spelling, so a rename that changes only letter case, such as a.txt to
    // A.txt, reaches the system as two different names.
    std::string dst = ResolveForCreate(to);
    return !src.empty() && !dst.empty() && ::rename(src.c_str(), dst.c_str()) == 0;
  }

  bool Exchange(const std::string& a, const std::string& b) override {
    // Both entries must exist for a swap, so both are looked up without regard to case. The call
    // fails where the kernel or the file system lacks the exchange flag.
    std::string pa = Resolve(a);
    std::string pb = Resolve(b);
    if (pa.empty() || pb.empty()) return false;
    return ::renameat2(AT_FDCWD, pa.c_str(), AT_FDCWD, pb.c_str(), RENAME_EXCHANGE) == 0;
  }

  bool Remove(const std::string& path) override {
    std::string p = Resolve(path);
    if (p.empty()) return false;
    if (::remove(p.c_str()) == 0) return true;
    // An entry that was already missing meets the promise that it is gone.
    return errno == ENOENT;
  }

  std::unique_ptr<FileLock> TryLock(const std::string& path) override {
    std::string p = ResolveForCreate(path);
    if (p.empty()) return nullptr;
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    // LOCK_NB makes a held lock fail at once instead of waiting. The file is opened without
    // truncation, so an attempt never empties it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<HostLock>(fd);
  }

  bool SyncDirectory(const std::string& path) override {
    std::string p = Resolve(path);
    // A directory is synced through a read-only descriptor, and O_DIRECTORY makes the open fail
    // for anything else.
    int fd = ::open(p.empty() ? "." : p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
  }
};

}  // namespace

FileSystem& HostFileSystem() {
  // Built on the first call, so it is usable during the start-up of other static objects.
  static HostFs fs;
  return fs;
}

std::string DefaultUserDataDir(const std::string& program) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An unset, empty or relative value fails the leading slash test and falls through to the next
  // choice. The path is only composed; the directory is not created here.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + program;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/" + program;
  return std::string();
}

void SetExactPaths(bool exact) { exactPaths.store(exact); }
bool ExactPaths() { return exactPaths.load(); }

}  // namespace platform
