// The in-memory file system of the tests: files are byte vectors shared with
// their open handles; faults (short writes, failing reads and opens) are
// injected through budgets.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/file_system.h"

namespace platform {

// Keeps a whole directory tree in one sorted map, where a path becomes a key through Absolute and
// then Lower, and parents exist as entries of their own. A node with bytes is a file and one
// without is a directory. Open files and locks share ownership of this state, so they stay usable
// after the file system object is gone. The mutex guards the map, file bytes, budgets and lock
// set; it is not recursive, so a method holding it must not call another that takes it.
struct MemoryFileSystem::State {
  std::mutex mutex;
  struct Node {
    std::string name;  // the last component as written
    // Shared with open handles, so a file that is removed or replaced keeps its bytes until the
    // last handle closes.
    std::shared_ptr<std::vector<uint8_t>> data;  // null for a directory
  };
  std::map<std::string, Node> nodes;  // key: lower-cased absolute path
  // Budgets belong to the file system, not to one handle: all open files draw on the same count. A
  // negative value means no limit.
  int64_t writeBudget = -1;
  int64_t readBudget = -1;
  bool failOpenRead = false;
  bool noExchange = false;
  // Keys of the files locked now; membership is the lock itself.
  std::set<std::string> locked;
};

namespace {

constexpr const char* kMemRoot = "/mem";

// Absolute, normalised path with '.' and '..' folded (never above '/').
std::string Absolute(const std::string& raw) {
  std::string p = NormalizePath(raw);
  // Relative paths hang below the working directory, so a/../B becomes /mem/B and ../x becomes /x.
  if (p.empty() || p[0] != '/') p = std::string(kMemRoot) + "/" + p;
  std::vector<std::string> parts;
  size_t pos = 0;
  // The bound includes the size so that the last component is handled; pos then moves one past the
  // end and the loop stops.
  while (pos <= p.size()) {
    size_t slash = p.find('/', pos);
    if (slash == std::string::npos) slash = p.size();
    std::string c = p.substr(pos, slash - pos);
    pos = slash + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // At the root there is nothing left to pop, so extra parent steps are ignored.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(c);
  }
  std::string out;
  for (const auto& c : parts) out += "/" + c;
  return out.empty() ? "/" : out;
}

std::string Lower(std::string s) {
  // The cast matters because tolower is undefined for negative values, which a plain char can hold
  // for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Parent(const std::string& abs) {
  size_t slash = abs.rfind('/');
  // The parent of /mem is the root, and the root is its own parent.
  if (slash == 0 || slash == std::string::npos) return "/";
  return abs.substr(0, slash);
}

// For the root this gives an empty string; text without a slash comes back whole, since npos plus
// one is zero.
std::string LastPart(const std::string& abs) { return abs.substr(abs.rfind('/') + 1); }

// A handle with its own position over bytes it shares with the map and with other handles of the
// same file. Writes through one handle are visible to reads through another.
class MemoryFile : public File {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::State> state, std::shared_ptr<std::vector<uint8_t>> data)
      : state_(std::move(state)), data_(std::move(data)) {}

  int64_t Read(void* dst, int64_t count) override {
    std::lock_guard<std::mutex> g(state_->mutex);
    if (count <= 0) return 0;
    // A spent budget is an error, not an end of file. With a budget of 10, a read of 16 from a
    // long file gives 10 bytes and the next one gives -1.
    if (state_->readBudget == 0) return -1;
    int64_t avail = static_cast<int64_t>(data_->size()) - pos_;
    // After a seek beyond the end avail is negative; clamping to zero reports the end of the file.
    int64_t n = std::max<int64_t>(0, std::min(count, avail));
    if (state_->readBudget > 0) n = std::min(n, state_->readBudget);
    if (n > 0) std::memcpy(dst, data_->data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    if (state_->readBudget > 0) state_->readBudget -= n;
    return n;
  }

  int64_t Write(const void* src, int64_t count) override {
    std::lock_guard<std::mutex> g(state_->mutex);
    if (count <= 0) return 0;
    int64_t n = count;
    if (state_->writeBudget >= 0) {
      // The budget cuts the write short: with 5 left, a write of 8 stores 5 bytes and returns 5,
      // and later writes return 0.
      n = std::min(n, state_->writeBudget);
      state_->writeBudget -= n;
    }
    // Grows the file only when the write passes its end. If a seek went beyond the end, the gap is
    // filled with zeros.
    if (static_cast<int64_t>(data_->size()) < pos_ + n) data_->resize(static_cast<size_t>(pos_ + n));
    if (n > 0) std::memcpy(data_->data() + pos_, src, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }

  bool Seek(int64_t position) override {
    // Positions beyond the end are accepted; the file grows only when something is written there.
    // No lock is taken, because the position belongs to this handle alone.
    if (position < 0) return false;
    pos_ = position;
    return true;
  }
  int64_t Tell() override { return pos_; }
  int64_t Size() override {
    std::lock_guard<std::mutex> g(state_->mutex);
    return static_cast<int64_t>(data_->size());
  }

 private:
  std::shared_ptr<MemoryFileSystem::State> state_;
  std::shared_ptr<std::vector<uint8_t>> data_;
  int64_t pos_ = 0;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() : state_(std::make_shared<State>()) {
  // The root must exist before the next line, since MakeDirectory refuses a path whose parent is
  // missing.
  state_->nodes["/"] = {"", nullptr};
  MakeDirectory(kMemRoot);
}

MemoryFileSystem::~MemoryFileSystem() = default;

std::unique_ptr<File> MemoryFileSystem::OpenRead(const std::string& path) {
  std::lock_guard<std::mutex> g(state_->mutex);
  if (state_->failOpenRead) return nullptr;
  auto it = state_->nodes.find(Lower(Absolute(path)));
  if (it == state_->nodes.end() || !it->second.data) return nullptr;
  // The handle receives the shared byte vector, not a copy.
  return std::make_unique<MemoryFile>(state_, it->second.data);
}

std::unique_ptr<File> MemoryFileSystem::OpenWrite(const std::string& path) {
  std::lock_guard<std::mutex> g(state_->mutex);
  std::string abs = Absolute(path);
  auto parent = state_->nodes.find(Lower(Parent(abs)));
  // A missing parent, or a parent that is a file, makes the open fail; directories are not created
  // on the way.
  if (parent == state_->nodes.end() || parent->second.data) return nullptr;
  // Indexing inserts an empty node when the key is new. Such a node has neither bytes nor a name,
  // while a directory made by MakeDirectory has a name, and the next test relies on that
  // difference.
  auto& node = state_->nodes[Lower(abs)];
  if (node.data == nullptr && !node.name.empty()) return nullptr;  // a directory
  if (!node.data) {
    node.name = LastPart(abs);
    node.data = std::make_shared<std::vector<uint8_t>>();
  } else {
    // Emptied in place, so handles already open on this file see it become empty too.
    node.data->clear();
  }
  return std::make_unique<MemoryFile>(state_, node.data);
}

bool MemoryFileSystem::Exists(const std::string& path) {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->nodes.count(Lower(Absolute(path))) != 0;
}

bool MemoryFileSystem::IsDirectory(const std::string& path) {
  std::lock_guard<std::mutex> g(state_->mutex);
  auto it = state_->nodes.find(Lower(Absolute(path)));
  return it != state_->nodes.end() && !it->second.data;
}

bool MemoryFileSystem::MakeDirectory(const std::string& path) {
  std::lock_guard<std::mutex> g(state_->mutex);
  std::string abs = Absolute(path);
  auto it = state_->nodes.find(Lower(abs));
  // An existing directory counts as success, an existing file as failure.
  if (it != state_->nodes.end()) return !it->second.data;
  auto parent = state_->nodes.find(Lower(Parent(abs)));
  if (parent == state_->nodes.end() || parent->second.data) return false;
  state_->nodes[Lower(abs)] = {LastPart(abs), nullptr};
  return true;
}

bool MemoryFileSystem::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  std::lock_guard<std::mutex> g(state_->mutex);
  std::string key = Lower(Absolute(path));
  auto it = state_->nodes.find(key);
  if (it == state_->nodes.end() || it->second.data) return false;
  // The root already ends in a slash, so adding another would match nothing.
  std::string prefix = key == "/" ? "/" : key + "/";
  for (const auto& [k, node] : state_->nodes) {
    // Keeps direct children only: for the prefix /mem/, the key /mem/a passes but /mem/a/b has a
    // further slash. The reported name is the stored spelling, not the lower-case key.
    if (k.size() > prefix.size() && k.compare(0, prefix.size(), prefix) == 0 &&
        k.find('/', prefix.size()) == std::string::npos) {
      names->push_back(node.name);
    }
  }
  return true;
}

std::string MemoryFileSystem::CurrentDirectory() { return kMemRoot; }

namespace {

// True only for entries strictly below dir. The slash test keeps /mem/ab from counting as below
// /mem/a.
bool IsUnder(const std::string& key, const std::string& dir) {
  return key.size() > dir.size() && key.compare(0, dir.size(), dir) == 0 && key[dir.size()] == '/';
}

// Moves the node at `from` and everything below it to `to` (keys lower-case,
// `abs` the new path as written).
void MoveTree(std::map<std::string, MemoryFileSystem::State::Node>& nodes, const std::string& from,
              const std::string& to, const std::string& abs) {
  // Nodes are gathered aside first, so the walk cannot meet an entry that has already been moved.
  std::map<std::string, MemoryFileSystem::State::Node> moved;
  for (auto it = nodes.begin(); it != nodes.end();) {
    if (it->first == from || IsUnder(it->first, from)) {
      // The tail of the key is kept: moving /mem/a to /mem/b turns /mem/a/x into /mem/b/x.
      moved[to + it->first.substr(from.size())] = std::move(it->second);
      it = nodes.erase(it);
    } else {
      ++it;
    }
  }
  // Only the top node takes a new name; nodes below it keep their own spelling.
  moved[to].name = LastPart(abs);
  for (auto& [k, n] : moved) nodes[k] = std::move(n);
}

}  // namespace

bool MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> g(state_->mutex);
  const std::string src = Lower(Absolute(from));
  const std::string abs = Absolute(to);
  const std::string dst = Lower(abs);
  auto it = state_->nodes.find(src);
  if (it == state_->nodes.end() || src == "/") return false;
  if (src == dst) return true;
  // A directory cannot move into itself, as its new parent would move along with it.
  if (IsUnder(dst, src)) return false;
  auto parent = state_->nodes.find(Lower(Parent(abs)));
  if (parent == state_->nodes.end() || parent->second.data) return false;
  const bool srcIsDir = !it->second.data;
  auto target = state_->nodes.find(dst);
  if (target != state_->nodes.end()) {
    const bool dstIsDir = !target->second.data;
    // A file may replace only a file, and a directory only a directory.
    if (srcIsDir != dstIsDir) return false;
    if (dstIsDir) {
      for (const auto& [k, n] : state_->nodes) {
        if (IsUnder(k, dst)) return false;  // not empty
      }
    }
    // The target goes only after all checks have passed, so a refused rename changes nothing.
    state_->nodes.erase(target);
  }
  MoveTree(state_->nodes, src, dst, abs);
  return true;
}

bool MemoryFileSystem::Exchange(const std::string& a, const std::string& b) {
  std::lock_guard<std::mutex> g(state_->mutex);
  if (state_->noExchange) return false;
  const std::string absA = Absolute(a), absB = Absolute(b);
  const std::string ka = Lower(absA), kb = Lower(absB);
  if (!state_->nodes.count(ka) || !state_->nodes.count(kb) || ka == kb) return false;
  // Swapping a directory with something inside it would leave the inner entry without a place.
  if (IsUnder(ka, kb) || IsUnder(kb, ka)) return false;
  // Keys made by Absolute start with a slash, so this one cannot collide with a real path.
  const std::string parking = "\x01exchange";
  // Three moves make the swap, and holding the mutex throughout hides the middle states. The
  // contents trade places while each path keeps its spelling.
  MoveTree(state_->nodes, ka, parking, parking);
  MoveTree(state_->nodes, kb, ka, absA);
  MoveTree(state_->nodes, parking, kb, absB);
  return true;
}

bool MemoryFileSystem::Remove(const std::string& path) {
  std::lock_guard<std::mutex> g(state_->mutex);
  const std::string key = Lower(Absolute(path));
  auto it = state_->nodes.find(key);
  if (it == state_->nodes.end()) return true;
  if (key == "/") return false;
  if (!it->second.data) {
    // Keys do not link to their children, so finding out whether a directory is empty takes a scan
    // of the map.
    for (const auto& [k, n] : state_->nodes) {
      if (IsUnder(k, key)) return false;
    }
  }
  state_->nodes.erase(it);
  return true;
}

// Nothing needs flushing in memory, so only the existence of the directory is reported.
bool MemoryFileSystem::SyncDirectory(const std::string& path) { return IsDirectory(path); }

namespace {
class MemoryLock : public FileLock {
 public:
  MemoryLock(std::shared_ptr<MemoryFileSystem::State> state, std::string key)
      : state_(std::move(state)), key_(std::move(key)) {}
  // Takes the mutex to release the key, so a lock must not be destroyed by code that already holds
  // it.
  ~MemoryLock() override {
    std::lock_guard<std::mutex> g(state_->mutex);
    state_->locked.erase(key_);
  }

 private:
  std::shared_ptr<MemoryFileSystem::State> state_;
  std::string key_;
};
}  // namespace

std::unique_ptr<FileLock> MemoryFileSystem::TryLock(const std::string& path) {
  // Exists and OpenWrite take the mutex themselves, so they run before it is locked below. An
  // existing file is not opened, which keeps its contents.
  if (!Exists(path)) {
    if (!OpenWrite(path)) return nullptr;
  }
  std::lock_guard<std::mutex> g(state_->mutex);
  const std::string key = Lower(Absolute(path));
  // The insert reports false when the key is already held, even if the holder is in the same
  // process.
  if (!state_->locked.insert(key).second) return nullptr;
  return std::make_unique<MemoryLock>(state_, key);
}

void MemoryFileSystem::PutFile(const std::string& path, std::vector<uint8_t> bytes) {
  std::string abs = Absolute(path);
  // Parent directories first.
  std::string dir;
  // Starts after the leading slash and stops at each later one: for /mem/a/f it makes /mem, then
  // /mem/a. MakeDirectory locks for itself, so the mutex is taken only after this loop.
  size_t pos = 1;
  while (true) {
    size_t slash = abs.find('/', pos);
    if (slash == std::string::npos) break;
    dir = abs.substr(0, slash);
    MakeDirectory(dir);
    pos = slash + 1;
  }
  std::lock_guard<std::mutex> g(state_->mutex);
  auto& node = state_->nodes[Lower(abs)];
  node.name = LastPart(abs);
  // A new vector replaces the old one, so handles opened earlier keep the previous bytes, unlike
  // after OpenWrite. The write budget is not charged.
  node.data = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
}

bool MemoryFileSystem::GetFile(const std::string& path, std::vector<uint8_t>* bytes) const {
  std::lock_guard<std::mutex> g(state_->mutex);
  auto it = state_->nodes.find(Lower(Absolute(path)));
  if (it == state_->nodes.end() || !it->second.data) return false;
  *bytes = *it->second.data;
  return true;
}

void MemoryFileSystem::SetWriteBudget(int64_t bytes) {
  // The mutex keeps the change from landing in the middle of a write on another thread.
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->writeBudget = bytes;
}

void MemoryFileSystem::SetReadBudget(int64_t bytes) {
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->readBudget = bytes;
}

void MemoryFileSystem::SetNoExchange(bool none) {
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->noExchange = none;
}

void MemoryFileSystem::SetFailOpenRead(bool fail) {
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->failOpenRead = fail;
}

}  // namespace platform
