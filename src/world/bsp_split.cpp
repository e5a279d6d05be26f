// Filing fragments into a split node: each fragment is classified against the
// node's plane by one walk round its (convex) vertex ring that stops as soon as
// convexity decides, then kept in the node, passed to a child whole, or cut in
// two with new split vertices. All records come from the current pool set.
#include "world/bsp_tree.h"

#include <atomic>

#include "core/log.h"
#include "world/detail/geom.h"
#include "world/mesh.h"

namespace world {

using detail::Dot;
using detail::Sub;

namespace {

constexpr float kPlaneTolerance = 0.005f;
constexpr float kNearDuplicate = 3.6e-7f;
constexpr float kStepTolerance = 0.005f;

std::atomic<int> gDepthWarnings{10};

enum class Outcome { kFront, kBack, kCoplanar, kPoint, kSplit, kFailed };

// One piece under construction: its arrays hold n + 1 slots.
struct Piece {
  core::Vertex** vertices = nullptr;
  TexCoord** uvs = nullptr;
  int count = 0;
  int capacity = 0;
  bool overflow = false;

  void Push(core::Vertex* v, TexCoord* uv) {
    if (count >= capacity) {
      overflow = true;
      return;
    }
    vertices[count] = v;
    uvs[count] = uv;
    ++count;
  }
};

class FragmentSplitter {
 public:
  FragmentSplitter(const PolyFragment& f, const core::Vec3& n, float d) : f_(f), n_(f.count) {
    if (n_ > kMaxRing) return;
    for (int i = 0; i < n_; ++i) dist_[i] = Dot(n, f.vertices[i]->position) + d;
  }

  // Classifies and, for a split, makes the two pieces.
  Outcome Run(PolyFragment** frontPiece, PolyFragment** backPiece);

 private:
  // +1 in front, -1 behind, 0 on the plane.
  int Side(int i) const {
    if (dist_[i] > kPlaneTolerance) return 1;
    if (dist_[i] < -kPlaneTolerance) return -1;
    return 0;
  }
  // The side as a walk that started on side `from` sees it: that side
  // already counts at exactly the tolerance.
  int SideFrom(int i, int from) const {
    const float sd = from * dist_[i];
    if (sd >= kPlaneTolerance) return from;
    if (sd < -kPlaneTolerance) return -from;
    return 0;
  }
  // The first later vertex not a near-duplicate of vertex i; -1 at the end.
  int Next(int i) const {
    const core::Vec3& p = f_.vertices[i]->position;
    for (int j = i + 1; j < n_; ++j) {
      if (detail::LengthSq(Sub(f_.vertices[j]->position, p)) >= kNearDuplicate) return j;
    }
    return -1;
  }
  static Outcome SideOutcome(int side) { return side > 0 ? Outcome::kFront : Outcome::kBack; }
  // A step of the walk on side s_ from vertex i to j, which `sideOf` puts on
  // `side`. Reaching the other side is a split on the edge i-j; reaching the
  // plane is a split at j when the vertex after j is across, and otherwise
  // the whole ring stays on side s_. True when the step ends the walk, with
  // its outcome.
  template <typename SideOf>
  bool StepEndsWalk(int i, int j, int side, SideOf sideOf, Outcome* outcome) {
    if (side == -s_) {
      lastS_ = i;
      crossTo_ = j;
      *outcome = Outcome::kSplit;
      return true;
    }
    if (side != 0) return false;
    const int k = Next(j);
    if (k >= 0 && sideOf(k) == -s_) {
      lastS_ = j;
      shared_ = j;
      *outcome = Outcome::kSplit;
    } else {
      *outcome = SideOutcome(s_);
    }
    return true;
  }

  Outcome WalkFromOffPlane(int s);
  Outcome WalkFromOnPlane();
  bool Split(PolyFragment** frontPiece, PolyFragment** backPiece);
  bool Intersect(int a, int b, core::Vertex** v, TexCoord** uv);

  // A piece of a split has at most one vertex more than the largest loaded
  // fragment; anything longer is refused rather than walked.
  static constexpr int kMaxRing = kMaxFragmentVertices + 1;

  const PolyFragment& f_;
  const int n_;
  float dist_[kMaxRing];

  // What the walk found for a split.
  int s_ = 0;           // side of the first off-plane vertex
  bool onStart_ = false;  // vertex 0 lies on the plane (case 3)
  int lastS_ = -1;      // last vertex on side S before the first crossing
  int crossTo_ = -1;    // the other-side vertex of an edge crossing, or -1
  int shared_ = -1;     // the on-plane vertex shared by both pieces, or -1
};

Outcome FragmentSplitter::Run(PolyFragment** frontPiece, PolyFragment** backPiece) {
  if (n_ < 1) return Outcome::kPoint;
  if (n_ > kMaxRing) return Outcome::kFailed;
  const int side0 = Side(0);
  const Outcome outcome = side0 != 0 ? WalkFromOffPlane(side0) : WalkFromOnPlane();
  if (outcome != Outcome::kSplit) return outcome;
  return Split(frontPiece, backPiece) ? Outcome::kSplit : Outcome::kFailed;
}

// Cases 1 and 2: vertex 0 off the plane on side s. The states follow the
// distance from the plane as seen from side s: moving away, level, coming back.
Outcome FragmentSplitter::WalkFromOffPlane(int s) {
  enum { kAway, kLevel, kBack } state = kAway;
  s_ = s;
  int i = 0;
  for (;;) {
    const int j = Next(i);
    if (j < 0) return SideOutcome(s);
    Outcome outcome;
    if (StepEndsWalk(i, j, SideFrom(j, s), [&](int k) { return SideFrom(k, s); }, &outcome)) return outcome;
    const float step = s * (dist_[j] - dist_[i]);
    switch (state) {
      case kAway:
        if (step <= kStepTolerance) state = step < -kStepTolerance ? kBack : kLevel;
        break;
      case kLevel:
        if (step > kStepTolerance) return SideOutcome(s);
        if (step < -kStepTolerance) state = kBack;
        break;
      case kBack:
        // A convex ring that stops coming back while still on side s never
        // reaches the other side.
        if (step >= -kStepTolerance) return SideOutcome(s);
        break;
    }
    i = j;
  }
}

// Case 3: vertex 0 on the plane.
Outcome FragmentSplitter::WalkFromOnPlane() {
  onStart_ = true;
  const int j = Next(0);
  if (j < 0) return Outcome::kPoint;
  const int sideJ = Side(j);
  if (sideJ == 0) {
    int i = j;
    for (;;) {
      const int k = Next(i);
      if (k < 0) return Outcome::kCoplanar;
      const int side = Side(k);
      if (side != 0) return SideOutcome(side);
      i = k;
    }
  }
  s_ = sideJ;
  int i = j;
  for (;;) {
    const int k = Next(i);
    if (k < 0) return SideOutcome(s_);
    Outcome outcome;
    if (StepEndsWalk(i, k, Side(k), [&](int m) { return Side(m); }, &outcome)) return outcome;
    i = k;
  }
}

// A new split vertex on the edge a-b: b + (a - b) d(b) / (d(b) - d(a)).
bool FragmentSplitter::Intersect(int a, int b, core::Vertex** v, TexCoord** uv) {
  if (!AllocSplitVertex(v, uv)) return false;
  const float denominator = dist_[b] - dist_[a];
  const float t = denominator != 0.0f ? dist_[b] / denominator : 0.0f;
  const core::Vec3& pa = f_.vertices[a]->position;
  const core::Vec3& pb = f_.vertices[b]->position;
  (*v)->position = detail::Add(pb, detail::Scale(Sub(pa, pb), t));
  const TexCoord& ua = *f_.uvs[a];
  const TexCoord& ub = *f_.uvs[b];
  (*uv)->u = ub.u + (ua.u - ub.u) * t;
  (*uv)->v = ub.v + (ua.v - ub.v) * t;
  return true;
}

bool FragmentSplitter::Split(PolyFragment** frontPiece, PolyFragment** backPiece) {
  const int cap = n_ + 1;
  Piece front, back;
  front.vertices = reinterpret_cast<core::Vertex**>(BspPoolSet::AllocPointers(BspPoolSet::kFrontVertexPointers, cap));
  back.vertices = reinterpret_cast<core::Vertex**>(BspPoolSet::AllocPointers(BspPoolSet::kBackVertexPointers, cap));
  front.uvs = reinterpret_cast<TexCoord**>(BspPoolSet::AllocPointers(BspPoolSet::kFrontUvPointers, cap));
  back.uvs = reinterpret_cast<TexCoord**>(BspPoolSet::AllocPointers(BspPoolSet::kBackUvPointers, cap));
  const auto giveBack = [&](int frontUsed, int backUsed) {
    if (front.vertices) BspPoolSet::ReleasePointers(BspPoolSet::kFrontVertexPointers, cap - frontUsed);
    if (back.vertices) BspPoolSet::ReleasePointers(BspPoolSet::kBackVertexPointers, cap - backUsed);
    if (front.uvs) BspPoolSet::ReleasePointers(BspPoolSet::kFrontUvPointers, cap - frontUsed);
    if (back.uvs) BspPoolSet::ReleasePointers(BspPoolSet::kBackUvPointers, cap - backUsed);
  };
  if (!front.vertices || !back.vertices || !front.uvs || !back.uvs) {
    giveBack(0, 0);
    return false;
  }
  front.capacity = back.capacity = cap;
  Piece& sp = s_ > 0 ? front : back;
  Piece& op = s_ > 0 ? back : front;
  const auto vertex = [this](int i) { return f_.vertices[i]; };
  const auto uv = [this](int i) { return f_.uvs[i]; };
  // A new vertex on the edge a-b, ending one piece and starting the other.
  const auto cutBoth = [&](int a, int b) {
    core::Vertex* x;
    TexCoord* u;
    if (!Intersect(a, b, &x, &u)) return false;
    sp.Push(x, u);
    op.Push(x, u);
    return true;
  };

  // The S piece takes vertices 0..lastS (near-duplicates in that run included).
  for (int i = 0; i <= lastS_; ++i) sp.Push(vertex(i), uv(i));
  if (onStart_) op.Push(vertex(0), uv(0));

  bool ok = true;
  int walkFrom = -1;  // the last vertex appended to the other piece
  if (crossTo_ >= 0) {
    ok = cutBoth(lastS_, crossTo_);
    if (ok) {
      op.Push(vertex(crossTo_), uv(crossTo_));
      walkFrom = crossTo_;
    }
  } else {
    // The shared on-plane vertex already ends the S piece.
    op.Push(vertex(shared_), uv(shared_));
    const int k = Next(shared_);
    if (!onStart_) {
      op.Push(vertex(k), uv(k));
      walkFrom = k;
    } else {
      walkFrom = shared_;
    }
  }

  if (ok && onStart_) {
    // Case 3 closes at once: the rest of the ring goes to the other piece.
    const int from = crossTo_ >= 0 ? crossTo_ + 1 : shared_ + 1;
    for (int i = from; i < n_; ++i) op.Push(vertex(i), uv(i));
  } else if (ok) {
    int last = walkFrom;
    for (;;) {
      const int k = Next(last);
      if (k < 0) {
        ok = cutBoth(0, last);
        break;
      }
      const int side = Side(k);
      if (side == -s_) {
        op.Push(vertex(k), uv(k));
        last = k;
        continue;
      }
      if (side == 0) {
        op.Push(vertex(k), uv(k));
        for (int i = k; i < n_; ++i) sp.Push(vertex(i), uv(i));
        break;
      }
      ok = cutBoth(k, last);
      if (ok) {
        for (int i = k; i < n_; ++i) sp.Push(vertex(i), uv(i));
      }
      break;
    }
  }

  PolyFragment* fp = ok ? AllocPolyFragment() : nullptr;
  PolyFragment* bp = fp ? AllocPolyFragment() : nullptr;
  if (!ok || !fp || !bp || front.overflow || back.overflow || front.count < 1 || back.count < 1) {
    giveBack(0, 0);
    return false;
  }
  fp->Init(front.count, front.vertices, front.uvs, f_.source);
  bp->Init(back.count, back.vertices, back.uvs, f_.source);
  giveBack(front.count, back.count);
  *frontPiece = fp;
  *backPiece = bp;
  return true;
}

// Kept out of line so the splitter's distance table is not part of the frame
// of every InsertFragments level the recursion stacks up.
[[gnu::noinline]] Outcome ClassifyAndSplit(const PolyFragment& f, const core::Vec3& n, float d, PolyFragment** fp,
                                          PolyFragment** bp) {
  FragmentSplitter splitter(f, n, d);
  return splitter.Run(fp, bp);
}

void GrowByFragment(BspLevelList* list, const PolyFragment& f) {
  for (int i = f.count - 1; i >= 0; --i) list->GrowByPoint(f.vertices[i]->position);
}

}  // namespace

bool BspSplitNode::InitFromFragments(FragmentList* list, int level, int depth, BspLeaf* hang) {
  ClearFields();
  if (!list || !list->head || !list->head->fragment || level < 0 || level >= kBspLevelCount) return false;
  PolyFragment* f = list->head->fragment;
  if (f->count < 1 || !f->source) return false;
  const core::Vec3 seed = f->vertices[0]->position;
  BspLevelList* level0 = EnsureLevel(level, &seed);
  if (!level0 || !level0->fragments->PushFront(f)) return false;
  GrowByFragment(level0, *f);
  normal = f->source->Normal();
  d = f->source->PlaneD();
  if (hang) {
    // A point on the plane goes to the front, as every walk down decides.
    if (hang->hasPoint && Side(hang->point) < 0.0f) {
      back = hang;
    } else {
      front = hang;
    }
  }
  InsertFragments(level, list, f, depth);
  return true;
}

void BspSplitNode::FileIntoChild(BspNode** child, FragmentList* list, int level, int depth) {
  if (!list->head) return;
  BspLeaf* leaf = *child ? (*child)->AsLeaf() : nullptr;
  if (!*child || leaf) {
    // A leaf in the slot (meshes filed at a point) goes below the new node,
    // so fragments that reach it are filed rather than lost.
    BspSplitNode* node = AllocSplitNode();
    if (!node || !node->InitFromFragments(list, level, depth + 1, leaf)) return;
    *child = node;
  } else {
    (*child)->InsertFragments(level, list, nullptr, depth + 1);
  }
  BspSplitNode* split = (*child)->AsSplitNode();
  BspLevelList* mine = levels[level];
  if (split && mine && split->levels[level]) mine->Grow(split->levels[level]->min, split->levels[level]->max);
}

void BspSplitNode::InsertFragments(int level, FragmentList* list, PolyFragment* skip, int depth) {
  if (!list || level < 0 || level >= kBspLevelCount) return;
  if (depth > kMaxBspDepth) {
    if (gDepthWarnings.load() > 0) {
      gDepthWarnings.fetch_sub(1);
      core::Log(core::Channel::kWorld, core::Level::kWarn, "BSP deeper than %d nodes: %d fragments not filed",
                kMaxBspDepth, list->count);
    }
    return;
  }
  BspLevelList* mine = EnsureLevel(level, nullptr);
  if (!mine) return;
  FragmentList frontList, backList;
  frontList.Clear();
  backList.Clear();
  FragmentNode* node = list->head;
  while (node) {
    FragmentNode* next = node->next;
    PolyFragment* f = node->fragment;
    if (f && f != skip && f->count > 0) {
      PolyFragment* fp = nullptr;
      PolyFragment* bp = nullptr;
      switch (ClassifyAndSplit(*f, normal, d, &fp, &bp)) {
        case Outcome::kFront:
          frontList.AppendNode(node);
          break;
        case Outcome::kBack:
          backList.AppendNode(node);
          break;
        case Outcome::kCoplanar:
          mine->fragments->InsertByPerimeter(node);
          GrowByFragment(mine, *f);
          break;
        case Outcome::kPoint:
          break;
        case Outcome::kSplit:
          frontList.Append(fp);
          backList.Append(bp);
          break;
        case Outcome::kFailed:
          core::Log(core::Channel::kWorld, core::Level::kWarn, "BSP: a fragment could not be split and is left out");
          break;
      }
    }
    node = next;
  }
  FileIntoChild(&front, &frontList, level, depth);
  FileIntoChild(&back, &backList, level, depth);
}

}  // namespace world
