// Sample archive data: a small directory of stream files (named nodes, an
// object list, a name set) and the same files packed into a pack file, so
// tests can check that both kinds of data source give the same objects.
#include <string>
#include <vector>

#include "core/files.h"
#include "core/named_node.h"
#include "core/object_list.h"
#include "core/pack_writer.h"
#include "core/packed_name.h"
#include "core/stream.h"
#include "platform/file_system.h"
#include "sample_writer.h"

namespace {

bool WriteObjectFile(const std::string& path, core::PersistentObject* object) {
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteObject(object);
  return s.CloseWrite();
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>* out) {
  auto f = platform::GetFileSystem().OpenRead(path);
  if (!f) return false;
  out->resize(static_cast<size_t>(f->Size()));
  return f->Read(out->data(), static_cast<int64_t>(out->size())) == static_cast<int64_t>(out->size());
}

}  // namespace

SAMPLE_WRITER(archive_samples, 900) {
  std::string dir = outDir + "/pack_demo";
  if (!core::MakeDirectories(dir.c_str(), false)) return false;

  core::NamedNode node;
  node.SetName("demo node");
  if (!WriteObjectFile(dir + "/node.obj", &node)) return false;

  core::ObjectList list;
  list.SetName("demo list");
  for (const char* name : {"first", "second", "third"}) {
    auto* member = new core::NamedNode();
    member->SetName(name);
    member->MoveToList(&list);
  }
  if (!WriteObjectFile(dir + "/list.obj", &list)) return false;

  core::NameIdSet set;
  std::vector<core::PackedName> names;
  for (const char* name : {"zone01", "zone02", "caves", "tower"}) names.push_back(core::PackedName::FromText(name));
  set.SetFromNames(names);
  if (!WriteObjectFile(dir + "/names.set", &set)) return false;

  std::vector<core::PackMember> members;
  for (const char* name : {"node.obj", "list.obj", "names.set"}) {
    core::PackMember m;
    m.name = name;
    if (!ReadWhole(dir + "/" + name, &m.bytes)) return false;
    members.push_back(std::move(m));
  }
  return core::WritePackFile((outDir + "/pack_demo.pak").c_str(), std::move(members));
}
