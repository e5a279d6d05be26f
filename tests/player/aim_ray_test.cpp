// The aim ray and auto-aim: an unaimed actor class reports an object but no
// aimed actor; zoom or a cleared auto-aim flag gives no target; one cone
// search a frame; a target hidden at its centre is found at a side probe;
// a target at the centre itself is skipped; the smallest score wins.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "movement_fake_host.h"
#include "player/player_movement.h"

namespace {

using core::Vec3;
using player::AimCandidate;
using player::AimHit;
using player::PlayerMovement;

int gA, gB, gC;  // stand-ins for objects
const void* const kA = &gA;
const void* const kB = &gB;
const void* const kWall = &gC;

class AimHost : public playertest::FakeHost {
 public:
  std::function<void(const Vec3&, const Vec3&, AimHit*)> ray = [](const Vec3&, const Vec3&, AimHit* h) {
    h->kind = 0;
  };
  std::vector<AimCandidate> cone;
  int coneSearches = 0;
  std::vector<Vec3> probes;
  void AimQuery(const Vec3& from, const Vec3& to, AimHit* hit) override {
    probes.push_back(to);
    ray(from, to, hit);
  }
  void ForEachInAimCone(float, const Vec3&, const Vec3&, float, void* context, player::AimConeVisit visit) override {
    ++coneSearches;
    for (const AimCandidate& c : cone) visit(context, c);
  }
};

class AimRayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.MutableData().centre = Vec3(0, 0, 0);
    m.MutableData().aimDirection = Vec3(0, 1, 0);
    m.Input().flags[21] = 1;
  }
  void Frame() {
    host.probes.clear();
    m.UpdateAimRay();
  }
  static AimCandidate Candidate(const void* o, const Vec3& p, bool aimable = true) {
    AimCandidate c;
    c.object = o;
    c.position = p;
    c.halfSize = Vec3(1, 1, 2);
    c.aimable = aimable;
    return c;
  }
  AimHost host;
  PlayerMovement m{&host};
};

TEST_F(AimRayTest, RayResultKindsAndPullBack) {
  // A surface 100 ahead: kind 1, pulled back toward the origin.
  host.ray = [](const Vec3&, const Vec3&, AimHit* h) {
    h->kind = 1;
    h->point = Vec3(0, 100, 0);
  };
  Frame();
  Vec3 origin, hit;
  float distance = 0;
  int32_t kind = -1;
  m.GetAimRay(&origin, &hit, &distance, &kind);
  EXPECT_EQ(kind, 1);
  EXPECT_LT(hit.y, 100.0f);
  EXPECT_NEAR(distance, hit.y, 1e-4);
  EXPECT_EQ(m.AimedActor(), nullptr);
  // An object of the unaimed class: kind 2, no aimed actor, auto-aim stays
  // (it stands off the probes' way).
  host.ray = [](const Vec3&, const Vec3& to, AimHit* h) {
    if (to.y < 500.0f) return;
    h->kind = 2;
    h->point = Vec3(0, 50, 0);
    h->object = kB;
    h->actor = nullptr;
  };
  host.cone = {Candidate(kA, Vec3(0, 80, 0))};
  Frame();
  m.GetAimRay(&origin, &hit, &distance, &kind);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(m.AimedActor(), nullptr);
  EXPECT_EQ(m.GetAutoAimTarget(), kA);
  // An aimable actor on the ray: it is the aimed actor, and auto-aim is off.
  host.ray = [](const Vec3&, const Vec3&, AimHit* h) {
    h->kind = 2;
    h->point = Vec3(0, 50, 0);
    h->object = kB;
    h->actor = kB;
  };
  Frame();
  EXPECT_EQ(m.AimedActor(), kB);
  EXPECT_EQ(m.GetAutoAimTarget(), nullptr);
  // Nothing met: distance 10000, the end point.
  host.ray = [](const Vec3&, const Vec3&, AimHit* h) { h->kind = 0; };
  Frame();
  m.GetAimRay(&origin, &hit, &distance, &kind);
  EXPECT_EQ(kind, 0);
  EXPECT_FLOAT_EQ(distance, 10000.0f);
}

TEST_F(AimRayTest, ZoomOrFlagOffGivesNoTargetAndOneSearchAFrame) {
  host.cone = {Candidate(kA, Vec3(0, 80, 0))};
  Frame();
  EXPECT_EQ(m.GetAutoAimTarget(), kA);
  EXPECT_EQ(m.GetAutoAimTarget(), kA);
  EXPECT_EQ(m.GetAutoAimTarget(), kA);
  EXPECT_EQ(host.coneSearches, 1);
  Frame();
  EXPECT_EQ(m.GetAutoAimTarget(), kA);
  EXPECT_EQ(host.coneSearches, 2);

  m.MutableData().zoom = 10.0f;
  Frame();
  EXPECT_EQ(m.GetAutoAimTarget(), nullptr);
  m.MutableData().zoom = 0.0f;
  m.Input().flags[21] = 0;
  Frame();
  EXPECT_EQ(m.GetAutoAimTarget(), nullptr);
  EXPECT_EQ(host.coneSearches, 2);
}

TEST_F(AimRayTest, HiddenCentreIsFoundThroughASideProbe) {
  // A wall hides everything but the target's +x side.
  host.ray = [](const Vec3&, const Vec3& to, AimHit* h) {
    if (to.x > 0.4f) {
      h->kind = 0;
    } else {
      h->kind = 1;
      h->point = Vec3(0, 10, 0);
      h->object = kWall;
    }
  };
  host.cone = {Candidate(kA, Vec3(0, 80, 0))};
  Frame();
  host.probes.clear();
  EXPECT_EQ(m.GetAutoAimTarget(), kA);
  ASSERT_EQ(host.probes.size(), 2u);  // the centre, then +x
  EXPECT_FLOAT_EQ(m.Data().autoAimPoint.x, 0.5f);
  EXPECT_FLOAT_EQ(m.Data().autoAimPoint.y, 80.0f);
}

TEST_F(AimRayTest, ScoresSkipsAndBlockedCandidates) {
  // Another object in the way of every probe of kB blocks it; kA is clear.
  host.ray = [](const Vec3&, const Vec3& to, AimHit* h) {
    if (to.y > 150.0f) {
      h->kind = 2;
      h->object = kWall;
    } else {
      h->kind = 2;
      h->object = kA;
    }
  };
  host.cone = {
      Candidate(kB, Vec3(0, 0, 0)),          // at the centre: no direction, skipped
      Candidate(kWall, Vec3(0, 5, 0), false),  // not an actor
      Candidate(kB, Vec3(0, 200, 0)),        // all seven blocked
      Candidate(kA, Vec3(30, 100, 0)),
  };
  Frame();
  host.probes.clear();
  EXPECT_EQ(m.GetAutoAimTarget(), kA);
  EXPECT_EQ(host.probes.size(), 8u);  // seven for kB, one for kA
  // A candidate scoring no better than the best is not probed.
  host.cone = {Candidate(kA, Vec3(0, 50, 0)), Candidate(kB, Vec3(0, 60, 0))};
  Frame();
  host.probes.clear();
  EXPECT_EQ(m.GetAutoAimTarget(), kA);
  EXPECT_EQ(host.probes.size(), 1u);
}

}  // namespace
