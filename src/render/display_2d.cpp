// The 2-D display's surfaces and palette over our window, and the movie
// player over the platform's movie decoder.
#include "render/display_2d.h"

#include <algorithm>
#include <vector>

#include "core/files.h"
#include "core/log.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/movie_decoder.h"

namespace render {

namespace {

// Turns 8-bit surfaces and decoded movie frames into 32-bit pictures for the platform display,
// with one shared state behind every function. OpenPrimaryDisplay has to succeed before
// CreateDisplaySurfaces does anything, and the surface getters give null until both have run.
// PlayMovie clears the chain, builds a graph and hands it to RunMovie, which loops until the
// stream ends, a key is pressed or the window is deactivated. Movie frames go straight to the
// display without touching the surfaces or the palette.
struct DisplayState {
  int open = 0;
  bool surfaces = false;
  std::array<DisplaySurface, kFlipChainLength> chain;
  std::array<uint32_t, 256> palette{};
  int movieIdle = 1;
  MovieEnd lastEnd = MovieEnd::kNotPlayed;
  std::function<void(const platform::Event&)> eventHandler;
};

// Made on first use and not deleted, so the state stays usable while other statics are being
// destroyed at exit.
DisplayState& D() {
  static DisplayState* d = new DisplayState();
  return *d;
}

// The 32-bit buffer is kept between calls to avoid a large allocation each time. Colours come from
// the palette at the moment of the call, so a later palette change needs another call to be seen.
void ShowSurface(const DisplaySurface& s) {
  static std::vector<uint32_t> frame(static_cast<size_t>(kDisplayWidth) * kDisplayHeight);
  const auto& palette = D().palette;
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = palette[s.pixels[i]];
  platform::GetDisplay().Present(frame.data(), kDisplayWidth);
}

// The largest size of the movie's shape that fits the window, even in both
// directions.
void FitSize(int* width, int* height, int movieWidth, int movieHeight) {
  *width = kDisplayWidth;
  *height = kDisplayHeight;
  if (movieWidth <= 0 || movieHeight <= 0) return;
  // Compares the two shapes by cross-multiplying in 64 bits, which avoids rounding. A 1280x544
  // movie gives 614400 > 348160, so it takes the full width and a height of 640 * 544 / 1280 =
  // 272. The mask drops an odd last pixel, and the minimum of 2 keeps a very thin movie from
  // shrinking to nothing.
  if (static_cast<int64_t>(movieWidth) * kDisplayHeight > static_cast<int64_t>(movieHeight) * kDisplayWidth) {
    *height = std::max(2, static_cast<int>(static_cast<int64_t>(kDisplayWidth) * movieHeight / movieWidth) & ~1);
  } else {
    *width = std::max(2, static_cast<int>(static_cast<int64_t>(kDisplayHeight) * movieWidth / movieHeight) & ~1);
  }
}

void Stop(MovieGraph* graph) {
  if (graph->state == 3) graph->state = 1;
}

}  // namespace

MovieGraph::MovieGraph() = default;
MovieGraph::~MovieGraph() = default;

int OpenPrimaryDisplay() {
  DisplayState& d = D();
  // A second open also returns 0, so 0 alone does not mean that the display is closed.
  if (d.open) return 0;
  if (!platform::GetDisplay().IsOpen()) return 0;
  d.open = 1;
  return 1;
}

int CreateDisplaySurfaces() {
  DisplayState& d = D();
  if (!d.open) return 0;
  // The flag comes first because ClearDisplaySurfaces does nothing without it, and the palette
  // comes before the clearing because the clearing already shows pixels through it.
  d.surfaces = true;
  CreateDisplayPalette();
  ClearDisplaySurfaces();
  return 1;
}

void CreateDisplayPalette() {
  DisplayState& d = D();
  if (!d.open) return;
  for (uint32_t i = 0; i < 256; ++i) d.palette[i] = (i << 16) | (i << 8) | i;
}

void ClearDisplaySurfaces() {
  DisplayState& d = D();
  if (!d.surfaces) return;
  for (DisplaySurface& s : d.chain) {
    s.pixels.fill(0);
    ShowSurface(s);
  }
}

void ClosePrimaryDisplay() {
  DisplayState& d = D();
  if (!d.open) return;
  // The chain's memory stays, but the getters return null from here on; opening again needs a new
  // CreateDisplaySurfaces call.
  d.surfaces = false;
  d.palette.fill(0);
  d.open = 0;
}

int IsPrimaryDisplayOpen() { return D().open; }

DisplaySurface* GetPrimarySurface() { return D().surfaces ? &D().chain[0] : nullptr; }
DisplaySurface* GetBackSurface() { return D().surfaces ? &D().chain[1] : nullptr; }
const std::array<uint32_t, 256>& GetDisplayPalette() { return D().palette; }

void OnDisplayDeactivate() { platform::GetDisplay().Minimize(); }
void OnDisplayActivate() { platform::GetDisplay().Restore(); }

int GetMovieIdleFlag() { return D().movieIdle; }
MovieEnd GetLastMovieEnd() { return D().lastEnd; }

void SetMovieEventHandler(std::function<void(const platform::Event&)> handler) {
  D().eventHandler = std::move(handler);
}

int BuildMovieGraph(MovieGraph* graph, const char* fileName) {
  // Any earlier decoder goes first, so a failed build leaves the graph empty at state 0 and
  // RunMovie ignores it.
  graph->decoder.reset();
  graph->state = 0;
  std::unique_ptr<platform::MovieDecoder> decoder = platform::CreateMovieDecoder();
  if (!decoder || !decoder->Open(fileName)) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "movie %s skipped: %s", fileName,
              decoder ? decoder->LastError().c_str() : "no decoder");
    return 0;
  }
  graph->decoder = std::move(decoder);
  graph->state = 1;
  return 1;
}

void RunMovie(MovieGraph* graph) {
  DisplayState& d = D();
  if (!graph || graph->state != 1 || !graph->decoder) return;
  graph->state = 3;
  platform::Display& display = platform::GetDisplay();
  platform::Clock& clock = platform::GetClock();
  // The frame is decoded at the largest size of the movie's shape that fits
  // the window and shown centred on black.
  std::vector<uint32_t> screen(static_cast<size_t>(kDisplayWidth) * kDisplayHeight, 0);
  std::vector<uint32_t> picture;
  int fitWidth = kDisplayWidth, fitHeight = kDisplayHeight;
  bool sized = false;
  // Taken before the first frame is decoded, so decoding time counts towards the movie's own
  // timing.
  const uint32_t start = clock.TickMs();
  for (;;) {
    // Events first: a key ends the movie and is swallowed; deactivation ends
    // it and goes on to the window; everything else goes on.
    platform::Event e;
    while (display.PollEvent(&e)) {
      if (e.type == platform::EventType::kKeyDown) {
        Stop(graph);
        d.lastEnd = MovieEnd::kKey;
        return;
      }
      // The handler runs before the deactivation check, so the window still gets the event that
      // ends the movie.
      if (d.eventHandler) d.eventHandler(e);
      if (e.type == platform::EventType::kDeactivate) {
        Stop(graph);
        d.lastEnd = MovieEnd::kDeactivated;
        return;
      }
    }
    if (!sized) {
      int movieWidth = 0, movieHeight = 0;
      graph->decoder->GetSize(&movieWidth, &movieHeight);
      FitSize(&fitWidth, &fitHeight, movieWidth, movieHeight);
      picture.assign(static_cast<size_t>(fitWidth) * fitHeight, 0);
      sized = true;
    }
    uint32_t timeMs = 0;
    if (!graph->decoder->NextFrame(picture.data(), fitWidth, fitHeight, &timeMs)) {
      Stop(graph);
      d.lastEnd = MovieEnd::kCompleted;
      return;
    }
    // The frame waits for its time on the clock.
    uint32_t elapsed = clock.TickMs() - start;
    // A frame stamped 400 ms that is ready at 380 ms sleeps for 20; a late one is shown at once
    // and none is dropped. The unsigned subtraction stays right when the tick counter wraps.
    if (elapsed < timeMs) clock.SleepMs(timeMs - elapsed);
    const int x0 = (kDisplayWidth - fitWidth) / 2;
    // A picture 272 high starts at row 104. The bars around it are not written after the buffer is
    // zeroed, so they stay black.
    const int y0 = (kDisplayHeight - fitHeight) / 2;
    for (int y = 0; y < fitHeight; ++y) {
      std::copy(picture.begin() + static_cast<size_t>(y) * fitWidth,
                picture.begin() + static_cast<size_t>(y + 1) * fitWidth,
                screen.begin() + static_cast<size_t>(y + y0) * kDisplayWidth + x0);
    }
    display.Present(screen.data(), kDisplayWidth);
  }
}

void PlayMovie(const char* fileName, DisplaySurface* primary, DisplaySurface* back) {
  DisplayState& d = D();
  d.movieIdle = 0;
  d.lastEnd = MovieEnd::kNotPlayed;
  ClearDisplaySurfaces();
  MovieGraph graph;
  if (fileName && core::FileExists(fileName) && BuildMovieGraph(&graph, fileName)) {
    graph.primary = primary;
    graph.back = back;
    RunMovie(&graph);
  } else if (fileName && *fileName) {
    // A null or empty name is passed over silently. A file that exists but cannot be opened gets
    // this line as well as the warning from BuildMovieGraph.
    core::Log(core::Channel::kRender, core::Level::kInfo, "movie %s not played", fileName);
  }
  d.movieIdle = 1;
  graph.decoder.reset();
}

}  // namespace render
