// What the client frame's services take from the own-avatar display: the
// viewer position of the BSP code and the place a travel without a position
// of its own starts from.
#include <cmath>

#include "app_fixture.h"
#include "net/client_zones.h"
#include "net/message_bytes.h"
#include "net/replica.h"
#include "render/net_avatar.h"
#include "render/net_effect.h"

namespace {

class ClientHooksTest : public AppTest {
 protected:
  void TearDown() override {
    net::ShutdownClient();
    AppTest::TearDown();
  }
};

TEST_F(ClientHooksTest, TheViewerAndTheTravelStartAreTheOwnAvatarDisplays) {
  render::InstallReplicaKinds();
  net::InitClient();
  app::InstallClientFrameServices();
  render::NetAvatar* avatar = render::OwnAvatar();
  ASSERT_NE(avatar, nullptr);
  // A reported state: standing, yaw a quarter turn, pitch a little down.
  uint8_t* record = avatar->GetBackState();
  record[36] = 0;
  net::PutU16(record + 20, static_cast<uint16_t>(1.5708f * 10432.0f));
  net::PutU16(record + 22, static_cast<uint16_t>((2.0f * 3.14159265f - 0.25f) * 10432.0f));
  avatar->MarkStateReceived();
  avatar->FlipState();
  avatar->SetPosition(core::Vec3(12.0f, -3.0f, 4.0f));

  const core::Vec3 eye = net::GetLocalEyePoint();
  const core::Vec3 expected = avatar->GetEyePoint();
  EXPECT_FLOAT_EQ(eye.x, 12.0f);
  EXPECT_FLOAT_EQ(eye.z, expected.z);
  EXPECT_LT(eye.z, 4.0f) << "the eye lies below the reported position";

  const net::ZoneTravelServices& travel = net::GetZoneTravelServices();
  ASSERT_NE(travel.displayPlace, nullptr);
  core::Vec3 at;
  float pitch = 9.0f, yaw = 9.0f;
  travel.displayPlace(&at, &pitch, &yaw);
  EXPECT_FLOAT_EQ(at.y, -3.0f);
  EXPECT_NEAR(yaw, 1.5708f, 1e-3f);
  EXPECT_NEAR(pitch, -0.25f, 1e-3f);
}

}  // namespace
