// The texture index: maps a texture name to the file in the texture data
// source that holds it, and remembers which textures are loaded. Names are
// kept in 36 buckets by their first character ('0'-'9', then 'a'-'z'; any
// other first character has no bucket), each sorted by the rest of the name,
// byte by byte as signed characters, case-sensitive. Read once at start-up;
// without it textures are found through the texture lists. Main thread only.
//
// Index file: a stream header (8 bytes), then straight away, for each of the
// 36 buckets in order (no object framing):
//   int32   entry count n (0 or less: nothing follows for the bucket)
//   n x     string  the name without its first character (ascending)
//           string  the texture's file in the texture data source
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/persistent_object.h"

namespace render {

class Texture;

inline constexpr int32_t kTextureIndexClassId = 132;
inline constexpr int kTextureIndexBuckets = 36;
inline constexpr const char* kTextureIndexFileName = "textures.idx";
// Most entries one bucket may hold (counts above it are refused as corrupt).
inline constexpr int32_t kMaxTextureIndexBucket = 1 << 16;

struct TextureIndexBucket {
  std::vector<std::string> names;  // without the first character
  std::vector<std::string> files;
  std::vector<Texture*> textures;  // null while not loaded
  int32_t Count() const { return static_cast<int32_t>(names.size()); }
};

class TextureIndex : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  // The bucket of a name by its first character; -1 for none.
  static int BucketOf(const char* name);

  // Empties every bucket, then reads the file from the texture data source;
  // false when it is missing or could not be read whole.
  bool LoadFromFile(const char* fileName);
  // The 36 buckets; a count beyond what the stream holds or a missing string
  // fails the stream (the buckets read so far stay).
  bool Load(core::Stream& stream) override;
  // Writes the 36 buckets as Load reads them (the sample tools).
  bool Save(core::Stream& stream) override;

  // The registered texture (null while not loaded) and, in *file, the entry's
  // file name; *file null when the name has no entry, untouched when the name
  // has no bucket.
  Texture* Find(const char* name, const char** file);
  // Registers (or with null forgets) a loaded texture; a name without an
  // entry changes nothing.
  void SetTexture(const char* name, Texture* texture);

  // Adds an entry keeping the bucket sorted (the tools build indexes); false
  // for a name without a bucket.
  bool AddEntry(const char* name, const char* file);
  const TextureIndexBucket& Bucket(int i) const { return buckets_[i]; }
  void Clear();

 private:
  // Bisection while more than 3 entries remain, then a linear scan.
  int Search(const TextureIndexBucket& bucket, const char* rest) const;

  TextureIndexBucket buckets_[kTextureIndexBuckets];
};

// Start-up: creates the index and loads kTextureIndexFileName; on failure the
// index is deleted and the game runs without one.
void CreateTextureIndex();
void DestroyTextureIndex();
// Null when there is no index.
TextureIndex* GetTextureIndex();
// Installs an index (tests; the previous one is deleted).
void SetTextureIndex(TextureIndex* index);

}  // namespace render
