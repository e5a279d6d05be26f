// Polygons and surfaces: loading and saving of the four polygon classes,
// plane computation and classification, texture attachment, the material
// tables and the current-area mask.
#include "world/polygon.h"

#include <atomic>
#include <cmath>

#include "core/log.h"
#include "core/named_node.h"
#include "world/class_ids.h"
#include "world/detail/geom.h"
#include "world/detail/stream_io.h"
#include "world/mesh.h"
#include "world/model_object.h"
#include "world/world_services.h"

namespace world {

using detail::Dot;
using detail::Sub;

namespace {

// Plane computation: edges shorter than this are skipped, and a cross product
// of unit edges must reach this squared length (nearly parallel edges fail).
constexpr float kMinEdgeLength = 1.0e-4f;
// For unit edges the squared length of the cross product is the squared sine of the angle between
// them, so 1e-6 means a sine of 0.001, or about 0.06 degrees away from a straight line.
constexpr float kMinArea = 1.0e-6f;
// Untextured colours derived from the normal: |component| x scale.
constexpr float kColourScale = 200.0f;
// Polygon classification: in front above +tol, behind below -tol.
constexpr float kClassifyTolerance = 0.005f;

// Wraps from 255 back to 0, so the numbers it hands out repeat after 256 polygons.
std::atomic<uint8_t> gColourSerial{0};

float gMaterialA[kMaterialCount];
float gMaterialB[kMaterialCount];
bool gTablesReady = false;
std::atomic<uint32_t> gCurrentAreaMask{0};

}  // namespace

IMPLEMENT_PERSISTENT_CLASS(Polygon, core::PersistentObject, kPolygonClassId);
IMPLEMENT_PERSISTENT_CLASS(FlaggedPolygon, Polygon, kFlaggedPolygonClassId);
IMPLEMENT_PERSISTENT_CLASS(NamedPolygon, FlaggedPolygon, kNamedPolygonClassId);
IMPLEMENT_PERSISTENT_CLASS(TriggerPolygon, Polygon, kTriggerPolygonClassId);

// ---------------------------------------------------------------- tables

void InitMaterialTables() {
  // Defaults go in first and the exceptions below overwrite single entries, so the order matters.
  // Running this again rebuilds the same values.
  for (int i = 0; i < kMaterialCount; ++i) {
    gMaterialA[i] = 4.0f;
    gMaterialB[i] = 0.0f;
  }
  gMaterialA[1] = 2.0f;
  gMaterialA[2] = 0.4f;
  gMaterialA[16] = 2.0f;
  gMaterialB[19] = 25.0f;
  gMaterialB[20] = 100.0f;
  gTablesReady = true;
}

// Materials 21..31 have no entries: they answer the defaults rather than read
// past the tables.
float MaterialParamA(int material) {
  // A look-up before start-up initialisation fills the tables itself, so the zeros of static
  // storage are never returned as parameters.
  if (!gTablesReady) InitMaterialTables();
  if (material < 0 || material >= kMaterialCount) return 4.0f;
  return gMaterialA[material];
}

float MaterialParamB(int material) {
  if (!gTablesReady) InitMaterialTables();
  if (material < 0 || material >= kMaterialCount) return 0.0f;
  return gMaterialB[material];
}

void SetCurrentAreaMask(uint32_t mask) { gCurrentAreaMask.store(mask); }
uint32_t GetCurrentAreaMask() { return gCurrentAreaMask.load(); }

// Shifts the mask right until its lowest set bit reaches position 0, counting from 1: mask 8 takes
// three shifts and answers 4, and mask 12 answers 3. Higher bits have no influence.
int GetCurrentAreaIndex() {
  uint32_t mask = gCurrentAreaMask.load();
  // Without this exit a zero mask would keep the loop below shifting forever.
  if (mask == 0) return -1;
  int index = 1;
  while ((mask & 1u) == 0) {
    mask >>= 1;
    ++index;
  }
  return index;
}

// ---------------------------------------------------------------- surface

void Surface::SetTexture(core::NamedNode* texture) {
  const WorldServices& services = GetWorldServices();
  // The new reference is taken before the old one is dropped. When the same texture is set again,
  // its count therefore cannot pass through zero in between.
  if (texture && services.addTextureRef) services.addTextureRef(texture);
  if (HoldsCountedTexture() && texture_ && services.releaseTextureRef) services.releaseTextureRef(texture_);
  name_.clear();
  hasName_ = false;
  texture_ = texture;
  if (texture) {
    flags_ |= kTextured | kCounted;
  } else {
    flags_ &= ~(kTextured | kCounted);
  }
}

void Surface::SetTextureName(const std::string& name) {
  // Gives back a counted texture before the flags change, because Release recognises it by the
  // textured and counted bits together.
  Release();
  // Textured without counted is the waiting state that HoldsTextureName tests for. The material
  // bits stay as they were.
  flags_ = (flags_ | kTextured) & ~kCounted;
  name_ = name;
  hasName_ = true;
}

void Surface::SetColour(uint8_t r, uint8_t g, uint8_t b, uint8_t index) { colour_ = {r, g, b, index}; }

// Leaves the material bits and colour_ alone, so callers that want another colour set it
// afterwards.
void Surface::SetUntextured() {
  Release();
  flags_ &= ~(kTextured | kCounted);
}

// Can be called repeatedly: after the first call texture_ is null and no second reference is given
// back. The textured bit stays set, so a caller that wants an untextured surface clears it as
// well, as SetUntextured and Polygon::ReleaseTexture do.
void Surface::Release() {
  if (HoldsCountedTexture() && texture_) {
    const WorldServices& services = GetWorldServices();
    if (services.releaseTextureRef) services.releaseTextureRef(texture_);
  }
  texture_ = nullptr;
  flags_ &= ~kCounted;
  name_.clear();
  hasName_ = false;
}

// ---------------------------------------------------------------- polygon

Polygon::Polygon() { surface_.colour_[3] = gColourSerial.fetch_add(1); }

// The surface's own destructor calls Release again, which then finds nothing left to give back.
Polygon::~Polygon() { surface_.Release(); }

void Polygon::AllocVertices(int n) {
  // VertexCount reads only five bits, so a stored 32 would read back as 0 while the arrays held 32
  // entries.
  if (n > kMaxPolygonVertices) n = kMaxPolygonVertices;
  if (n < 0) n = 0;
  indices_.reset();
  uvs_.reset();
  if (n > 0) {
    indices_ = std::make_unique<int32_t[]>(n);
    uvs_ = std::make_unique<TexCoord[]>(n);
  }
  countWord_ = static_cast<uint32_t>(n);
}

// Moves the plane along its normal until Dot(normal, point) + d is 0. With normal (0,0,1) and a
// point at z = 5, d becomes -5.
void Polygon::UpdatePlaneD(const core::Vec3& point) { d_ = -Dot(normal_, point); }

// True for a polygon without vertices. The methods that walk the vertices call this before
// VertexPosition, which itself checks nothing.
bool Polygon::IndicesWithin(int32_t vertexCount) const {
  for (int i = 0; i < VertexCount(); ++i) {
    if (indices_[i] < 0 || indices_[i] >= vertexCount) return false;
  }
  return true;
}

const core::Vec3& Polygon::VertexPosition(int i) const { return owner_->GetVertex(indices_[i])->position; }

// A relative size that needs no square roots: a 1 by 2 rectangle gives 1 + 4 + 1 + 4 = 10, not its
// perimeter of 6. A polygon without an owner, without vertices or with an index out of range gives
// 0.
float Polygon::PerimeterMeasure() const {
  const int n = VertexCount();
  if (!owner_ || n == 0 || !IndicesWithin(owner_->VertexCount())) return 0.0f;
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    const core::Vec3& a = VertexPosition(i);
    // The modulo pairs the last vertex with vertex 0, which adds the closing edge.
    const core::Vec3& b = VertexPosition((i + 1) % n);
    sum += detail::LengthSq(Sub(b, a));
  }
  return sum;
}

// Takes the normal from the first corner whose two edges are long enough and not nearly parallel.
// Needs the owner mesh to be set, since the positions come from there. Both failure paths store a
// usable unit normal, so the result code is what tells a real plane from the fallback.
int Polygon::ComputePlane() {
  const int n = VertexCount();
  if (n < 3 || !owner_ || !IndicesWithin(owner_->VertexCount())) {
    normal_ = core::Vec3(0.0f, 0.0f, 1.0f);
    d_ = 1.0f;
    return 0;
  }
  bool found = false;
  // Tries the corners at vertices 1 to n-2 in turn. In a quad whose vertices 0 and 1 coincide, the
  // first pass is skipped and vertices 1, 2 and 3 give the plane.
  for (int i = 0; i + 2 < n && !found; ++i) {
    // Both edges start at the middle vertex. Reversing one of them, or swapping them in the cross
    // product, would flip the normal to the other side of the face.
    core::Vec3 e1 = Sub(VertexPosition(i), VertexPosition(i + 1));
    if (e1.Normalize() < kMinEdgeLength) continue;
    core::Vec3 e2 = Sub(VertexPosition(i + 2), VertexPosition(i + 1));
    if (e2.Normalize() < kMinEdgeLength) continue;
    core::Vec3 cross = detail::Cross(e1, e2);
    if (Dot(cross, cross) >= kMinArea) {
      normal_ = cross;
      found = true;
    }
  }
  if (!found) {
    normal_ = core::Vec3(0.0f, 0.0f, 1.0f);
    d_ = 1.0f;
    return 0;
  }
  // The cross product of unit edges is as long as the sine of their angle, 0.5 at a 30 degree
  // corner, so it still has to be scaled to length 1.
  normal_.Normalize();
  // 1, 2, 3 is the initial colour of a Surface, taken here to mean that no colour has been set.
  // Such a polygon is shaded by its direction: normal (0,-1,0) gives 0, 200, 0. Components of a
  // unit normal stay within 200, so the bytes cannot overflow.
  if (!surface_.IsTextured() && surface_.colour_[0] == 1 && surface_.colour_[1] == 2 && surface_.colour_[2] == 3) {
    const auto r = static_cast<uint8_t>(std::fabs(normal_.x) * kColourScale);
    const auto g = static_cast<uint8_t>(std::fabs(normal_.y) * kColourScale);
    const auto b = static_cast<uint8_t>(std::fabs(normal_.z) * kColourScale);
    const WorldServices& services = GetWorldServices();
    const uint8_t index = services.nearestPaletteIndex ? services.nearestPaletteIndex(r, g, b) : 0;
    surface_.colour_ = {r, g, b, index};
  }
  // The normal must be at unit length by now, since d is measured in the same scale.
  d_ = -Dot(normal_, VertexPosition(0));
  return 1;
}

// Counts the vertices on each side of the plane and derives the code from the three counts.
// Vertices within the tolerance count as on the plane, so they do not make a polygon spanning by
// themselves.
int Polygon::ClassifyPlane(const core::Vec3& n, float d) const {
  int front = 0, on = 0, behind = 0;
  // A polygon without a mesh or with an index out of range is treated as having no vertices, and
  // then answers kOnPlane.
  const int count = owner_ && IndicesWithin(owner_->VertexCount()) ? VertexCount() : 0;
  for (int i = 0; i < count; ++i) {
    const float s = Dot(n, VertexPosition(i)) + d;
    if (s > kClassifyTolerance) {
      ++front;
    } else if (s >= -kClassifyTolerance) {
      ++on;
    } else {
      ++behind;
    }
  }
  if (front == 0) return behind > 0 ? kBehind : kOnPlane;
  if (behind == 0) return kInFront;
  // Here there are vertices on both sides. None on the plane gives 2, one gives 1, and two give 0,
  // the same value as kSpanningMany. A square cut along its diagonal, with two vertices on the
  // plane, thus answers 0.
  return on < 3 ? 2 - on : kSpanningMany;
}

float Polygon::GetMaterialParamA() const { return MaterialParamA(surface_.Material()); }
float Polygon::GetMaterialParamB() const { return MaterialParamB(surface_.Material()); }

// The other polygon must not be this one, because AllocVertices discards the current arrays before
// anything is copied. Owner and index are copied too, so the copy reads its positions from the
// same mesh, but it is not entered in that mesh here.
void Polygon::CopyFrom(const Polygon& other) {
  const int n = other.VertexCount();
  AllocVertices(n);
  for (int i = 0; i < n; ++i) {
    indices_[i] = other.indices_[i];
    uvs_[i] = other.uvs_[i];
  }
  normal_ = other.normal_;
  d_ = other.d_;
  if (other.surface_.HoldsCountedTexture()) {
    // The copy takes a reference of its own, so both polygons can release the texture
    // independently.
    surface_.SetTexture(other.surface_.texture_);
  } else {
    surface_.SetUntextured();
    surface_.colour_ = other.surface_.colour_;
    // Has to follow SetUntextured, which would drop the name again. The copy then resolves the
    // name in its own AttachTexture call.
    if (other.surface_.HoldsTextureName()) surface_.SetTextureName(other.surface_.name_);
  }
  surface_.SetMaterial(other.surface_.Material());
  owner_ = other.owner_;
  index_ = other.index_;
}

// The caller owns the new object. TriggerPolygon does not override this, so its clone is a plain
// Polygon without event links.
Polygon* Polygon::Clone() const {
  auto* copy = new Polygon();
  copy->CopyFrom(*this);
  return copy;
}

// Passes the message on to the model object that owns the mesh, and answers 3 when there is no
// mesh or no such object.
int Polygon::HandleMessage(int message, core::PersistentObject* sender, void* data) {
  if (!owner_ || !owner_->Owner()) return 3;
  return owner_->Owner()->HandleMessage(message, sender, data);
}

// Second half of loading: LoadPolygonPart leaves only a name, and this exchanges it for a counted
// texture. Surfaces without a waiting name are left alone, so repeated calls do nothing.
void Polygon::AttachTexture() {
  if (!surface_.HoldsTextureName()) return;
  const WorldServices& services = GetWorldServices();
  // The look-up must come before the name is cleared, since it reads the characters of name_.
  core::NamedNode* texture = services.findOrLoadTexture ? services.findOrLoadTexture(surface_.name_.c_str()) : nullptr;
  surface_.name_.clear();
  surface_.hasName_ = false;
  if (texture) {
    surface_.flags_ &= ~(Surface::kTextured | Surface::kCounted);
    surface_.SetTexture(texture);
  } else {
    surface_.flags_ &= ~(Surface::kTextured | Surface::kCounted);
    // Differs from the initial 1, 2, 3, so ComputePlane will not recolour a polygon whose texture
    // was not found.
    surface_.colour_ = {0, 0, 0, 0};
  }
}

// Acts only on a counted texture; a name still waiting for AttachTexture is kept. Clearing the
// textured bit afterwards makes the polygon fall back to its colour.
void Polygon::ReleaseTexture() {
  if (!surface_.HoldsCountedTexture()) return;
  surface_.Release();
  surface_.flags_ &= ~(Surface::kTextured | Surface::kCounted);
}

// Polygon record:
//   int32 vertex count (low 5 bits used)
//   per vertex: int32 index, float u, float v
//   normal (3 floats), float d
//   surface, from version 65: byte flags (bit 0 textured, bits 1-5 material),
//     then a string (textured) or four colour bytes;
//   before 65: int32 textured, int32 material, int32 red, green, blue,
//     then a string when textured.
bool Polygon::LoadPolygonPart(core::Stream& s) {
  int32_t countField = 0;
  if (!detail::ReadI32(s, &countField)) return false;
  // The mask keeps the count within what AllocVertices and VertexCount can hold: a stored 36 is
  // read as 4. The number of vertex entries read below follows this masked value.
  const int n = countField & 31;
  AllocVertices(n);
  for (int i = 0; i < n; ++i) {
    if (!detail::ReadI32(s, &indices_[i]) || !detail::ReadF32(s, &uvs_[i].u) || !detail::ReadF32(s, &uvs_[i].v)) {
      return false;
    }
  }
  if (!detail::ReadVec(s, &normal_) || !detail::ReadF32(s, &d_)) return false;
  // Gives up any texture or name from earlier use, so loading into an existing polygon does not
  // leak a reference.
  surface_.SetUntextured();
  int material = 0;
  bool textured = false;
  if (detail::StreamVersion(s) >= 65) {
    uint8_t flags = 0;
    if (!detail::ReadU8(s, &flags)) return false;
    textured = (flags & 1) != 0;
    // A flags byte of 11 (binary 1011) means textured with material 5.
    material = (flags >> 1) & 31;
    if (!textured) {
      uint8_t c[4];
      for (uint8_t& b : c) {
        if (!detail::ReadU8(s, &b)) return false;
      }
      surface_.colour_ = {c[0], c[1], c[2], c[3]};
    }
  } else {
    int32_t t = 0, m = 0, r = 0, g = 0, b = 0;
    if (!detail::ReadI32(s, &t) || !detail::ReadI32(s, &m) || !detail::ReadI32(s, &r) || !detail::ReadI32(s, &g) ||
        !detail::ReadI32(s, &b)) {
      return false;
    }
    textured = (t & 1) != 0;
    material = m & 31;
    if (!textured) {
      // Only the low byte of each value is kept. This layout has no palette index, so the fourth
      // entry keeps the serial number from the constructor.
      surface_.colour_[0] = static_cast<uint8_t>(r);
      surface_.colour_[1] = static_cast<uint8_t>(g);
      surface_.colour_[2] = static_cast<uint8_t>(b);
    }
  }
  if (textured) {
    std::string name;
    bool present = false;
    if (!detail::ReadStr(s, &name, &present)) return false;
    surface_.SetTextureName(name);
  }
  // Every value of the five bits is kept, 21..31 too: the game writes them,
  // and only the table look-ups (which answer their defaults) avoid them.
  surface_.SetMaterial(material);
  return detail::StreamGood(s);
}

// Writes the layout of version 65 and later, whatever form the polygon was loaded from. Five
// material bits above the textured bit give at most 63, which fits the flags byte.
bool Polygon::SavePolygonPart(core::Stream& s) {
  const int n = VertexCount();
  detail::WriteI32(s, n);
  for (int i = 0; i < n; ++i) {
    detail::WriteI32(s, indices_[i]);
    detail::WriteF32(s, uvs_[i].u);
    detail::WriteF32(s, uvs_[i].v);
  }
  detail::WriteVec(s, normal_);
  detail::WriteF32(s, d_);
  const bool textured = surface_.IsTextured();
  detail::WriteU8(s, static_cast<uint8_t>((textured ? 1 : 0) | (surface_.Material() << 1)));
  if (textured) {
    std::string name;
    // An attached texture is saved by its own name, since name_ was cleared when it was attached.
    // A polygon saved before AttachTexture writes its waiting name instead.
    if (surface_.HoldsCountedTexture() && surface_.texture_) {
      const char* textureName = surface_.texture_->Name();
      name = textureName ? textureName : "";
    } else {
      name = surface_.name_;
    }
    detail::WriteStr(s, name);
  } else {
    for (uint8_t b : surface_.colour_) detail::WriteU8(s, b);
  }
  return detail::StreamGood(s);
}

bool Polygon::Load(core::Stream& stream) {
  // The base class part comes first in the record, and Save below keeps the same order.
  if (!core::PersistentObject::Load(stream)) return false;
  return LoadPolygonPart(stream);
}

bool Polygon::Save(core::Stream& stream) {
  if (!core::PersistentObject::Save(stream)) return false;
  return SavePolygonPart(stream);
}

// ---------------------------------------------------------------- flagged

// Flagged polygon: the polygon part, then from version 37 an int32 of area
// bits (0 is read as 1).
bool FlaggedPolygon::LoadFlaggedPart(core::Stream& s) {
  // The qualified call reads just the polygon part. A plain Load would dispatch back to the
  // derived class and recurse.
  if (!Polygon::Load(s)) return false;
  areaBits_ = 1;
  if (detail::StreamVersion(s) >= 37) {
    int32_t bits = 0;
    if (!detail::ReadI32(s, &bits)) return false;
    areaBits_ = bits == 0 ? 1 : bits;
  }
  return detail::StreamGood(s);
}

bool FlaggedPolygon::SaveFlaggedPart(core::Stream& s) {
  if (!Polygon::Save(s)) return false;
  // Written unchanged, so a 0 set through SetAreaBits comes back as 1 after loading.
  detail::WriteI32(s, areaBits_);
  return detail::StreamGood(s);
}

bool FlaggedPolygon::Load(core::Stream& stream) { return LoadFlaggedPart(stream); }
bool FlaggedPolygon::Save(core::Stream& stream) { return SaveFlaggedPart(stream); }

Polygon* FlaggedPolygon::Clone() const {
  auto* copy = new FlaggedPolygon();
  copy->CopyFrom(*this);
  // CopyFrom covers only the Polygon members, so the area bits are carried over separately.
  copy->areaBits_ = areaBits_;
  return copy;
}

// ---------------------------------------------------------------- named

// Named polygon: the flagged part, then from version 48 the zone name as two
// int32 (first word first); before it a string packed into the name.
bool NamedPolygon::Load(core::Stream& s) {
  if (!LoadFlaggedPart(s)) return false;
  if (detail::StreamVersion(s) >= 48) {
    int32_t first = 0, second = 0;
    if (!detail::ReadI32(s, &first) || !detail::ReadI32(s, &second)) return false;
    // The casts here and in Save keep all 32 bits, so each word survives the signed form used in
    // the stream.
    zoneName_.first = static_cast<uint32_t>(first);
    zoneName_.second = static_cast<uint32_t>(second);
  } else {
    std::string name;
    bool present = false;
    if (!detail::ReadStr(s, &name, &present)) return false;
    zoneName_.Set(present ? name.c_str() : nullptr);
  }
  return detail::StreamGood(s);
}

bool NamedPolygon::Save(core::Stream& s) {
  if (!SaveFlaggedPart(s)) return false;
  detail::WriteI32(s, static_cast<int32_t>(zoneName_.first));
  detail::WriteI32(s, static_cast<int32_t>(zoneName_.second));
  return detail::StreamGood(s);
}

// ---------------------------------------------------------------- trigger

TriggerPolygon::~TriggerPolygon() = default;

// Trigger polygon: the polygon part; before version 82 four int32 that are
// dropped; then the event links as one framed object of the link-set class.
bool TriggerPolygon::Load(core::Stream& s) {
  if (!Polygon::Load(s)) return false;
  if (detail::StreamVersion(s) < 82) {
    for (int i = 0; i < 4; ++i) {
      int32_t dropped = 0;
      // Read only to move the stream past these 16 bytes; the link object starts right behind
      // them.
      if (!detail::ReadI32(s, &dropped)) return false;
    }
  }
  const int linkClass = GetWorldServices().eventLinkSetClassId;
  if (linkClass < 0) {
    core::Log(core::Channel::kWorld, core::Level::kError, "trigger polygon: no event-link class to read its links");
    // Marks the stream itself as failed, since the link object cannot be skipped and whatever
    // follows would be read from the wrong position.
    detail::StreamFail(s);
    return false;
  }
  links_ = detail::ReadObjectOfKind(s, linkClass, false, "trigger polygon event links");
  return links_ != nullptr && detail::StreamGood(s);
}

bool TriggerPolygon::Save(core::Stream& s) {
  if (!Polygon::Save(s)) return false;
  // Load demands a link object in the record, so a polygon without links gets a new one from the
  // class registry to write. It stays attached afterwards, which means HandleMessage then takes
  // the path for polygons with links.
  if (!links_) {
    const int linkClass = GetWorldServices().eventLinkSetClassId;
    if (linkClass >= 0) links_.reset(core::ClassRegistry::Create(linkClass));
    if (!links_) {
      core::Log(core::Channel::kWorld, core::Level::kError, "trigger polygon: no event-link class to write its links");
      detail::StreamFail(s);
      return false;
    }
  }
  return detail::WriteObject(s, *links_);
}

// Hands the links to the event service with the owning model object as receiver, which may be
// null, and the first vertex as the place of the event. The place stays at the origin when the
// mesh or that vertex index is not usable. Answers 0 when no service is installed.
int TriggerPolygon::Fire(int event, core::PersistentObject* sender, void* data) {
  const WorldServices& services = GetWorldServices();
  if (!services.fireEventLinks) return 0;
  ModelObject* receiver = Owner() ? Owner()->Owner() : nullptr;
  core::Vec3 at(0.0f, 0.0f, 0.0f);
  if (Owner() && VertexCount() > 0 && VertexIndex(0) >= 0 && VertexIndex(0) < Owner()->VertexCount()) {
    at = VertexPosition(0);
  }
  return services.fireEventLinks(links_.get(), receiver, event, at, sender, data);
}

int TriggerPolygon::HandleMessage(int message, core::PersistentObject* sender, void* data) {
  if (!links_) return Polygon::HandleMessage(message, sender, data);
  // These three fire on every arrival and are then passed to the owner, whose answer is returned;
  // the result of Fire is not used.
  if (message == 0 || message == 1 || message == 7) {
    Fire(message, sender, data);
    return Polygon::HandleMessage(message, sender, data);
  }
  if (message == 2) {
    const float t = GetWorldTime();
    // After a firing at time 10, messages from 10 up to and including 11 answer 2 without firing,
    // and one at 11.1 fires. The first test lets a clock that has gone back, say to 3, fire at
    // once instead of waiting for time 11.
    if (t >= lastFiring_ && t <= lastFiring_ + kRepeatInterval) return 2;
    // Stored before Fire, so a message 2 that comes back to this polygon during the firing is
    // already held back.
    lastFiring_ = t;
    // Unlike the other events, this one is not passed on to the owner.
    return Fire(2, sender, data);
  }
  return Polygon::HandleMessage(message, sender, data);
}

}  // namespace world
