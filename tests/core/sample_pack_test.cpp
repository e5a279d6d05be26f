// The sample world's pack file, written by the sample writer with the same
// writer as the packing tool, read through the host file system: the pack
// and its source directory give the same objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/file_source.h"
#include "core/named_node.h"
#include "core/object_list.h"
#include "core/packed_name.h"

namespace {

std::vector<std::string> MemberNames(core::ObjectList* list) {
  std::vector<std::string> out;
  for (core::NamedNode* n = list->FirstMember(); n; n = list->MemberAfter(n)) out.emplace_back(n->Name());
  return out;
}

TEST(SamplePackTest, PackAndDirectoryAgree) {
  core::ResetObjectListsForTests();
  std::string sample = GAME_SAMPLE_DIR;
  core::DirectorySource dir((sample + "/pack_demo").c_str());
  core::PackFileSource pack;
  ASSERT_TRUE(pack.Open((sample + "/pack_demo.pak").c_str()));
  ASSERT_EQ(pack.EntryCount(), 3);
  for (core::FileSource* src : {static_cast<core::FileSource*>(&dir), static_cast<core::FileSource*>(&pack)}) {
    std::unique_ptr<core::PersistentObject> node(src->LoadObject("node.obj"));
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(static_cast<core::NamedNode*>(node.get())->Name(), "demo node");

    std::unique_ptr<core::PersistentObject> list(src->LoadObjectOfKind("list.obj", &core::ObjectList::kClassInfo));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(MemberNames(static_cast<core::ObjectList*>(list.get())),
              (std::vector<std::string>{"first", "second", "third"}));

    std::unique_ptr<core::PersistentObject> set(src->LoadObjectOfKind("names.set", &core::NameIdSet::kClassInfo));
    ASSERT_NE(set, nullptr);
    auto* names = static_cast<core::NameIdSet*>(set.get());
    EXPECT_EQ(names->Count(), 4);
    EXPECT_TRUE(names->Contains(core::PackedName::FromText("caves")));
    EXPECT_FALSE(names->Contains(core::PackedName::FromText("cave")));
  }
}

}  // namespace
