// Every geometry class written whole and then cut at each length: the reader
// refuses every cut record (no half-loaded object is returned), and the whole
// record reads back.
#include <gtest/gtest.h>

#include <functional>

#include "core/class_registry.h"
#include "world/model_object.h"
#include "world/placed_object.h"
#include "world/poly_fragment.h"
#include "world/polygon.h"
#include "world_test_util.h"

namespace worldtest {
namespace {

// Each case pairs a name with a maker that builds a small object of one class. The loop writes
// that object as one record, reads it back whole by its class id, then reads shorter and
// shorter-than-whole prefixes of the same bytes. A read counts as good only when the call
// succeeds, the stream has not failed and an object came out.
class TruncationTest : public WorldTest {};

TEST_F(TruncationTest, EveryCutRecordIsRefused) {
  struct Case {
    const char* name;
    // A function rather than a ready object, so each one is built in its own turn of the loop,
    // under its own trace.
    std::function<std::unique_ptr<core::PersistentObject>()> make;
  };
  const Case cases[] = {
      {"polygon",
       [] {
         auto mesh = MakeMesh({SquareZ(0, 0, 1, 0)});
         std::unique_ptr<world::Polygon> p(mesh->GetPolygon(0)->Clone());
         p->SetOwner(nullptr);  // the mesh goes here
         return std::unique_ptr<core::PersistentObject>(std::move(p));
       }},
      {"named polygon",
       [] {
         auto p = std::make_unique<world::NamedPolygon>();
         p->AllocVertices(3);
         p->SetZoneName("next");
         p->GetSurface().SetTextureName("stone");
         return std::unique_ptr<core::PersistentObject>(std::move(p));
       }},
      {"mesh",
       [] {
         // MakeMesh shares no vertices between polygons, so these two squares give eight vertices
         // and two polygons.
         auto m = MakeMesh({SquareZ(0, 0, 1, 0), SquareZ(0, 0, 1, 1)});
         m->SetName("two");
         return std::unique_ptr<core::PersistentObject>(std::move(m));
       }},
      {"movable mesh",
       [] {
         auto plain = MakeMesh({SquareZ(0, 0, 1, 0)});
         auto m = std::make_unique<world::MovableMesh>(*plain);
         m->SetYaw(0.3f);
         return std::unique_ptr<core::PersistentObject>(std::move(m));
       }},
      {"model object",
       [] {
         auto o = std::make_unique<world::ModelObject>();
         o->AddPoints(2, nullptr);
         o->AddExtraPoints(1, nullptr);
         o->AddMeshes(1, nullptr);
         return std::unique_ptr<core::PersistentObject>(std::move(o));
       }},
      {"placed object",
       [] {
         auto o = std::make_unique<world::PlacedObject>();
         o->AddMeshes(1, nullptr);
         o->SetYaw(1.0f);
         return std::unique_ptr<core::PersistentObject>(std::move(o));
       }},
      {"fragment table",
       [] {
         auto t = std::make_unique<world::FragmentTable>();
         t->Resize(3);
         return std::unique_ptr<core::PersistentObject>(std::move(t));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = c.make();
    const Bytes whole = WriteBytes([&](core::Stream& s) { s.WriteObject(object.get()); });
    // The id of the object just written picks the kind to expect, so one reading lambda serves
    // every case.
    const int32_t id = object->ClassId();
    const auto read = [&](const Bytes& bytes) {
      auto s = ReadStream(bytes);
      core::PersistentObject* out = nullptr;
      const bool ok = s->ReadObjectOfKind(core::ClassRegistry::GetById(id), &out);
      // Takes ownership before the result is judged, so an object handed out by a failed read is
      // still freed.
      std::unique_ptr<core::PersistentObject> made(out);
      return ok && !s->Failed() && made != nullptr;
    };
    // Without this, a reader that refused everything would pass the loop below.
    EXPECT_TRUE(read(whole));
    // Lengths run from 8 to one short of the whole: a record of 100 bytes would be cut 92 times,
    // at 8 to 99.
    for (size_t n = 8; n < whole.size(); ++n) {
      EXPECT_FALSE(read(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)))) << "cut at " << n;
    }
  }
}

}  // namespace
}  // namespace worldtest
