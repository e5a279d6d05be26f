// SDL back end of the display: one renderer and one streaming texture of the
// frame's size; the logical size keeps the 4:3 aspect at any window size.
#include "platform/card/display_sdl.h"

#include <SDL.h>

#include <string>

namespace platform::card {

namespace {

// Uploads each presented frame to a texture and draws that to the window, keeping renderer and
// texture from frame to frame. CreateSdlDisplay makes the renderer and hands it to the display,
// which destroys it at its end. The texture waits for the first Present, which knows the frame's
// size, and is made again when that size changes.
class SdlDisplay final : public Display {
 public:
  SdlDisplay(SDL_Renderer* renderer) : renderer_(renderer) {}
  // The texture goes first: destroying the renderer frees its textures too.
  ~SdlDisplay() override {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  }

  bool Present(const uint32_t* pixels, int width, int height, int strideBytes) override {
    if (pixels == nullptr || width <= 0 || height <= 0) return false;
    if (texture_ == nullptr || width != width_ || height != height_) {
      if (texture_ != nullptr) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                   width, height);
      // texture_ is null here, so the next Present tries again.
      if (texture_ == nullptr) return false;
      width_ = width;
      height_ = height;
      SDL_RenderSetLogicalSize(renderer_, width, height);
    }
    if (SDL_UpdateTexture(texture_, nullptr, pixels, strideBytes) != 0) return false;
    // The clear covers the whole window, not just the logical area, so the bars are repainted each
    // frame.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    return true;
  }

 private:
  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

std::unique_ptr<Display> CreateSdlDisplay(SDL_Window* window, std::string* error) {
  if (window == nullptr) {
    if (error != nullptr) *error = "no window";
    return nullptr;
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr) {
    if (error != nullptr) *error = SDL_GetError();
    return nullptr;
  }
  return std::make_unique<SdlDisplay>(renderer);
}

}  // namespace platform::card
