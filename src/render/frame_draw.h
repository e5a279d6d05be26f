// Drawing and presenting one frame (the game frame: world, translucent
// buckets, swap; the menu frame: cursor, swap), the translucent depth buckets
// the object passes fill, and screenshots.
//
// Screenshot file (24-bit BMP, little-endian, 921654 bytes): "BM"; u32 file
// size; u16 0, u16 0; u32 54 (pixel offset); u32 40 (info size); i32 640,
// i32 480 (rows bottom to top); u16 1 plane; u16 24 bits; u32 0 (no
// compression); u32 921600; four u32 0; then 480 rows of 640 blue, green,
// red triples, the bottom row first.
#pragma once

#include <cstdint>

namespace core {
class ObjectList;
}
namespace world {
class BspOwner;
class ModelObject;
struct PolyFragment;
}  // namespace world

namespace render {

inline constexpr int kTranslucentBucketCount = 11;
inline constexpr float kTranslucentBucketLimits[10] = {16, 32, 64, 96, 128, 192, 256, 384, 512, 1024};
inline constexpr const char* kScreenshotPattern = "shot%04d.bmp";
inline constexpr int kScreenshotWidth = 640;
inline constexpr int kScreenshotHeight = 480;
inline constexpr int kScreenshotFileSize = 921654;

// What the two frames draw of the front end inside their back-buffer lock:
// the menu (menu frame, before the message lines), and the status panel or
// its full-view read-out, the new-entry label and the chat line (game frame,
// after the overlay images). Installed by the application; unset ones draw
// nothing.
struct FrontEndDrawing {
  void (*drawMenu)() = nullptr;
  void (*drawStatusPanel)() = nullptr;
  void (*drawStatusOverlay)() = nullptr;
  void (*drawNewEntryLabel)() = nullptr;
  void (*drawChatLine)() = nullptr;
};
void SetFrontEndDrawing(const FrontEndDrawing& drawing);

void DrawMenuFrame();
void DrawWorldFrame();
// After presenting: writes a screenshot when one was requested.
void TakePendingScreenshot();
void SetScreenshotRequested(bool requested);
bool IsScreenshotRequested();
// Writes the front buffer as the first free numbered file in `directory`
// (null: the working directory); false when nothing was written.
bool WriteScreenshot(const char* directory = nullptr);
// The BMP bytes of a 640x480 5-6-5 picture (kScreenshotFileSize of them).
void EncodeScreenshot(const uint16_t* pixels, uint8_t* out);

// The next frame asks for the backdrop zone again (a new world).
void ForgetBackdropMiss();
void ClearTranslucentBuckets();
void FreeTranslucentBuckets();
int TranslucentBucketIndex(float distance);
void AddToTranslucentBucket(world::ModelObject* object, world::PolyFragment* fragment, float distance);
void QueueTranslucentObjects(core::ObjectList* list, world::BspOwner* owner);
void DrawTranslucentBuckets();
// The fragments of a bucket, newest first (tests).
int TranslucentBucketFragments(int bucket, world::PolyFragment** out, int max);
// The world's pulse level.
uint8_t TranslucentPulseShade();
// Members of `from` with a translucent sprite set are queued; the others move
// to `to` (the world update files them into the tree).
void QueueTranslucentObjectsOf(core::ObjectList* from, core::ObjectList* to);
// The drawing's, the replicas' and the effects' entries of the client frame
// and the world update.
void InstallFrameDrawingServices();

}  // namespace render
