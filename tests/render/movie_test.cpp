// The 2-D display (open once, grey palette, cleared chain, minimise and
// restore) and movies played headless on a fake clock: a real movie file
// written and decoded through the media libraries plays to its end, a key
// stops it without being passed on, deactivation stops it and is passed on,
// and missing, cut or garbage files are skipped with the idle flag back at 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_fs_fixture.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/movie_decoder.h"
#include "render/display_2d.h"

namespace {

// Runs the player against replaceable parts: SetUp installs the fixture's own clock and display,
// opens the primary display with its surfaces, and registers a handler that collects the events
// the player hands back. A test then puts a file in memory, may queue events or install a scripted
// decoder, and calls Play, which returns when the movie has ended. The outcome is read from the
// end reason, the number of presents, the time slept and the last frame. TearDown undoes the
// installations before the members they point to are destroyed.
constexpr int kW = 160;
constexpr int kH = 120;

// Each frame is one flat colour, packed as 0xRRGGBB, so a single pixel is enough to tell which
// frame is showing.
std::vector<std::vector<uint32_t>> Frames(int n) {
  std::vector<std::vector<uint32_t>> frames;
  for (int i = 0; i < n; ++i) {
    // Red first, then blue, so the decoded colour can be checked.
    frames.emplace_back(static_cast<size_t>(kW) * kH, i == 0 ? 0xE01010u : 0x1010E0u);
  }
  return frames;
}

class MovieTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    platform::SetClock(&clock);
    platform::SetDisplay(&display);
    ASSERT_TRUE(display.Open("test"));
    display.SetKeepFrames(true);
    // Opening returns 0 when the display is already open, so anything left open is closed first to
    // make the next line's 1 certain.
    render::ClosePrimaryDisplay();
    ASSERT_EQ(render::OpenPrimaryDisplay(), 1);
    // Must follow the open: with the primary display closed this returns 0 and leaves no surfaces.
    ASSERT_EQ(render::CreateDisplaySurfaces(), 1);
    render::SetMovieEventHandler([this](const platform::Event& e) { passedOn.push_back(e.type); });
    fs.MakeDirectory("/m");
  }
  void TearDown() override {
    // The handler captures this fixture, so it has to go before the fixture does.
    render::SetMovieEventHandler({});
    render::ClosePrimaryDisplay();
    platform::SetMovieDecoderFactory({});
    // The platform layer holds plain pointers to the members below, so both are cleared while
    // those members still exist, and only after the primary display has been closed.
    platform::SetDisplay(nullptr);
    platform::SetClock(nullptr);
    MemoryFsTest::TearDown();
  }
  void WriteMovie(const std::string& path, int frames) {
    std::string error;
    // A failed assertion here leaves only this helper; the calling test carries on. At 25 frames a
    // second the frames are 40 ms apart.
    ASSERT_TRUE(platform::WriteMovieFile(path, Frames(frames), kW, kH, 25, &error)) << error;
  }
  void Play(const char* path) {
    render::PlayMovie(path, render::GetPrimarySurface(), render::GetBackSurface());
    // Checked after every play, so each way of ending, skipped files included, must set the flag
    // back.
    EXPECT_EQ(render::GetMovieIdleFlag(), 1);
  }

  platform::FakeClock clock;
  platform::HeadlessDisplay display;
  std::vector<platform::EventType> passedOn;
};

TEST_F(MovieTest, TheDisplayOpensOnceWithTheGreyPaletteAndFollowsActivation) {
  // SetUp has already opened the display, so a second open is refused while the display stays
  // open.
  EXPECT_EQ(render::OpenPrimaryDisplay(), 0);
  EXPECT_EQ(render::IsPrimaryDisplayOpen(), 1);
  const auto& palette = render::GetDisplayPalette();
  EXPECT_EQ(palette[0], 0u);
  // Entry i is i in all three components: 128 is 0x80, giving 0x808080.
  EXPECT_EQ(palette[128], 0x808080u);
  EXPECT_EQ(palette[255], 0xFFFFFFu);
  ASSERT_NE(render::GetPrimarySurface(), nullptr);
  EXPECT_NE(render::GetPrimarySurface(), render::GetBackSurface());
  // A mark in the back surface shows that clearing really writes zeros. The clear also presents
  // once for every buffer in the chain.
  render::GetBackSurface()->pixels[5] = 9;
  int before = display.PresentCount();
  render::ClearDisplaySurfaces();
  EXPECT_EQ(display.PresentCount(), before + render::kFlipChainLength);
  EXPECT_EQ(render::GetBackSurface()->pixels[5], 0);
  render::OnDisplayDeactivate();
  EXPECT_TRUE(display.IsMinimized());
  render::OnDisplayActivate();
  EXPECT_FALSE(display.IsMinimized());
  render::ClosePrimaryDisplay();
  EXPECT_EQ(render::IsPrimaryDisplayOpen(), 0);
  EXPECT_EQ(render::CreateDisplaySurfaces(), 0);
  EXPECT_EQ(render::GetPrimarySurface(), nullptr);
  // Without a window there is no display to open.
  display.Close();
  EXPECT_EQ(render::OpenPrimaryDisplay(), 0);
}

TEST_F(MovieTest, AMoviePlaysToItsEndOnTheClock) {
  WriteMovie("/m/intro.mpg", 10);
  // Counts and times are compared as differences, because SetUp shares the same display and clock.
  int before = display.PresentCount();
  uint64_t slept = clock.TotalSleptMs();
  Play("/m/intro.mpg");
  EXPECT_EQ(render::GetLastMovieEnd(), render::MovieEnd::kCompleted);
  // Three cleared buffers, then the ten frames, 40 ms apart.
  EXPECT_EQ(display.PresentCount() - before, render::kFlipChainLength + 10);
  // Ten frames have nine gaps: 9 x 40 = 360 ms. Nothing is slept after the last frame.
  EXPECT_EQ(clock.TotalSleptMs() - slept, 360u);
  // The last frame is blue, scaled to fill the window.
  const auto& frame = display.LastFrame();
  ASSERT_EQ(frame.size(), 640u * 480u);
  // The first pixel, the centre (row 240, column 320) and the last pixel, so a picture that is not
  // scaled to the whole window is noticed.
  for (size_t at : {size_t{0}, size_t{640 * 240 + 320}, size_t{640 * 480 - 1}}) {
    uint32_t p = frame[at];
    // Movie coding is lossy, so 0x1010E0 is tested with bounds. A leftover red first frame,
    // 0xE01010, would fail both.
    EXPECT_LT((p >> 16) & 0xFF, 0x40u) << at;
    EXPECT_GT(p & 0xFF, 0xB0u) << at;
  }
}

TEST_F(MovieTest, TheSampleIntroMoviePlaysForThreeSeconds) {
  std::ifstream in(std::string(GAME_SAMPLE_DIR) + "/intro.mpg", std::ios::binary);
  ASSERT_TRUE(in) << "the sample world has no intro movie";
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs.PutFile("/m/intro.mpg", bytes);
  int before = display.PresentCount();
  uint64_t slept = clock.TotalSleptMs();
  Play("/m/intro.mpg");
  EXPECT_EQ(render::GetLastMovieEnd(), render::MovieEnd::kCompleted);
  // 75 frames at 40 ms make three seconds of film, but only the 74 gaps between them are slept.
  EXPECT_EQ(display.PresentCount() - before, render::kFlipChainLength + 75);
  EXPECT_EQ(clock.TotalSleptMs() - slept, 74u * 40u);
}

TEST_F(MovieTest, AKeyStopsTheMovieAndIsNotPassedOn) {
  WriteMovie("/m/intro.mpg", 10);
  // The mouse move is queued ahead of the key, so the player has to hand it on and keep going
  // before it meets the key that stops it.
  platform::Event other;
  other.type = platform::EventType::kMouseMove;
  display.PushEvent(other);
  platform::Event key;
  key.type = platform::EventType::kKeyDown;
  key.scancode = 57;
  display.PushEvent(key);
  Play("/m/intro.mpg");
  EXPECT_EQ(render::GetLastMovieEnd(), render::MovieEnd::kKey);
  EXPECT_EQ(passedOn, (std::vector<platform::EventType>{platform::EventType::kMouseMove}));
  // The key was taken from the queue as well, so it cannot reach whatever reads events after the
  // movie.
  EXPECT_EQ(display.PendingEvents(), 0u);
}

TEST_F(MovieTest, DeactivationStopsTheMovieAndIsPassedOn) {
  // Fifty frames 100 ms apart would take 4900 ms, so the movie cannot have finished by itself
  // first. The file's three bytes only need to exist.
  platform::SetMovieDecoderFactory([] { return std::make_unique<platform::ScriptedMovieDecoder>(50, 100); });
  fs.PutFile("/m/any.mpg", {1, 2, 3});
  platform::Event e;
  e.type = platform::EventType::kDeactivate;
  display.PushEvent(e);
  Play("/m/any.mpg");
  EXPECT_EQ(render::GetLastMovieEnd(), render::MovieEnd::kDeactivated);
  EXPECT_EQ(passedOn, (std::vector<platform::EventType>{platform::EventType::kDeactivate}));
}

TEST_F(MovieTest, ScriptedFramesShowAtTheirTimes) {
  auto* made = new platform::ScriptedMovieDecoder(5, 100);
  // The returned pointer takes ownership of the decoder, so this factory can serve one play only;
  // a second call would give the same object two owners.
  platform::SetMovieDecoderFactory([made] { return std::unique_ptr<platform::MovieDecoder>(made); });
  fs.PutFile("/m/any.mpg", {1, 2, 3});
  uint64_t slept = clock.TotalSleptMs();
  Play("/m/any.mpg");
  EXPECT_EQ(render::GetLastMovieEnd(), render::MovieEnd::kCompleted);
  // Five frames, four gaps of 100 ms.
  EXPECT_EQ(clock.TotalSleptMs() - slept, 400u);
  // The last of frames 0 to 4 carries its own number in its pixels.
  EXPECT_EQ(display.LastFrame()[0], 4u);
}

TEST_F(MovieTest, UnplayableFilesAreSkipped) {
  WriteMovie("/m/good.mpg", 10);
  std::vector<uint8_t> good;
  ASSERT_TRUE(fs.GetFile("/m/good.mpg", &good));
  // Forty bytes keep the start of a real movie but not enough to show a frame.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
  std::vector<uint8_t> garbage(4096);
  uint32_t x = 12345;
  for (uint8_t& b : garbage) {
    // A fixed seed gives the same bytes on each run. The unsigned product wraps at 32 bits, and
    // the top byte is taken because the low bits of such a generator repeat quickly.
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  fs.PutFile("/m/cut.mpg", cut);
  fs.PutFile("/m/garbage.mpg", garbage);
  fs.PutFile("/m/empty.mpg", {});
  struct Case {
    const char* name;
    const char* path;
  } cases[] = {
      {"missing", "/m/none.mpg"}, {"cut", "/m/cut.mpg"}, {"garbage", "/m/garbage.mpg"},
      {"empty", "/m/empty.mpg"},  {"no name", nullptr},
  };
  for (const Case& c : cases) {
    int before = display.PresentCount();
    Play(c.path);
    // Only the cleared buffers were shown.
    EXPECT_EQ(display.PresentCount() - before, render::kFlipChainLength) << c.name;
    EXPECT_NE(render::GetLastMovieEnd(), render::MovieEnd::kKey) << c.name;
  }
  // A decoder that cannot open the file skips it with a log line.
  platform::SetMovieDecoderFactory([] { return std::make_unique<platform::ScriptedMovieDecoder>(5, 100, true); });
  // This file was written as a playable movie, so the skip comes from the decoder and not from the
  // data.
  Play("/m/good.mpg");
  EXPECT_EQ(render::GetLastMovieEnd(), render::MovieEnd::kNotPlayed);
  EXPECT_TRUE(Logged("movie /m/good.mpg skipped"));
}

}  // namespace
