// The texture index: buckets by first character, bisection then a linear
// scan, and the registered textures.
#include "render/texture_index.h"

#include "core/data_sources.h"
#include "core/log.h"
#include "core/stream.h"
#include "render/texture.h"

namespace render {

// Finds the file and the loaded Texture for a name by picking a bucket from the first character
// and searching the rest of the name in sorted order. Each bucket keeps three parallel vectors, so
// one position addresses the name, its file and its texture. LoadFromFile empties the buckets and
// hands the opened stream to Load, which keeps the stream's order, so the entries must already be
// sorted as CompareSigned orders them. CreateTextureIndex publishes the global index only after a
// successful load, and GetTextureIndex gives null until then.
IMPLEMENT_PERSISTENT_CLASS(TextureIndex, core::PersistentObject, kTextureIndexClassId);

namespace {

// Owns the index: DestroyTextureIndex deletes it, and so does SetTextureIndex when another one
// replaces it.
TextureIndex* gIndex = nullptr;

// Byte-by-byte comparison of signed characters, as the buckets are sorted.
int CompareSigned(const char* a, const char* b) {
  // Bytes from 0x80 up count as negative and sort even before the terminator: 0xE9 is -23, so "a"
  // followed by 0xE9 comes before plain "a".
  for (;; ++a, ++b) {
    const signed char ca = static_cast<signed char>(*a);
    const signed char cb = static_cast<signed char>(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

}  // namespace

int TextureIndex::BucketOf(const char* name) {
  if (!name) return -1;
  const char c = name[0];
  // 'a' is 97 and gives 10, 'z' is 122 and gives 35, following the digits' 0 to 9. Upper case and
  // the empty name fall through to -1.
  if (c >= 'a' && c <= 'z') return c - 87;
  if (c >= '0' && c <= '9') return c - 48;
  return -1;
}

void TextureIndex::Clear() {
  for (auto& b : buckets_) b = TextureIndexBucket{};
}

int TextureIndex::Search(const TextureIndexBucket& bucket, const char* rest) const {
  int start = 0, end = bucket.Count();
  // The range is half open. With 10 entries mid is 5; a smaller name leaves 0..5, mid 2; a larger
  // one then leaves 3..5, which the scan finishes.
  while (end - start > 3) {
    const int mid = start + (end - start) / 2;
    const int c = CompareSigned(rest, bucket.names[size_t(mid)].c_str());
    if (c < 0) {
      end = mid;
    } else if (c > 0) {
      start = mid + 1;
    } else {
      return mid;
    }
  }
  for (int i = start; i < end; ++i) {
    if (CompareSigned(rest, bucket.names[size_t(i)].c_str()) == 0) return i;
  }
  return -1;
}

Texture* TextureIndex::Find(const char* name, const char** file) {
  const int b = BucketOf(name);
  if (b < 0) return nullptr;
  const TextureIndexBucket& bucket = buckets_[b];
  const int i = Search(bucket, name + 1);
  if (i < 0) {
    if (file) *file = nullptr;
    return nullptr;
  }
  // Points into the bucket's own string, so it holds only until that bucket is changed or cleared.
  if (file) *file = bucket.files[size_t(i)].c_str();
  return bucket.textures[size_t(i)];
}

void TextureIndex::SetTexture(const char* name, Texture* texture) {
  const int b = BucketOf(name);
  if (b < 0) return;
  TextureIndexBucket& bucket = buckets_[b];
  const char* rest = name + 1;
  int start = 0, end = bucket.Count();
  while (end - start > 3) {
    const int mid = start + (end - start) / 2;
    const int c = CompareSigned(rest, bucket.names[size_t(mid)].c_str());
    if (c < 0) {
      end = mid;
    } else if (c > 0) {
      start = mid + 1;
    } else {
      // Search bisects the same names in the same steps, so Find stops at this very entry even if
      // the name is repeated.
      bucket.textures[size_t(mid)] = texture;
      return;
    }
  }
  // Every equal entry of the final range takes it (a bucket may repeat a name).
  for (int i = start; i < end; ++i) {
    if (CompareSigned(rest, bucket.names[size_t(i)].c_str()) == 0) bucket.textures[size_t(i)] = texture;
  }
}

bool TextureIndex::AddEntry(const char* name, const char* file) {
  const int b = BucketOf(name);
  if (b < 0 || !file) return false;
  TextureIndexBucket& bucket = buckets_[b];
  // Passing equal names puts a repeated name after those already there.
  size_t at = 0;
  while (at < bucket.names.size() && CompareSigned(bucket.names[at].c_str(), name + 1) <= 0) ++at;
  bucket.names.insert(bucket.names.begin() + static_cast<std::ptrdiff_t>(at), name + 1);
  bucket.files.insert(bucket.files.begin() + static_cast<std::ptrdiff_t>(at), file);
  bucket.textures.insert(bucket.textures.begin() + static_cast<std::ptrdiff_t>(at), nullptr);
  return true;
}

bool TextureIndex::LoadFromFile(const char* fileName) {
  Clear();
  core::FileSource* source = core::GetDataSource(core::kSourceTextures);
  if (!source || !fileName || !source->Exists(fileName)) return false;
  core::Stream* stream = source->OpenStream(fileName);
  if (!stream) return false;
  if (stream->Failed()) {
    core::Log(core::Channel::kRender, core::Level::kError, "The texture index %s could not be opened", fileName);
    source->CloseStream(stream);
    return false;
  }
  const bool ok = Load(*stream);
  source->CloseStream(stream);
  return ok;
}

bool TextureIndex::Load(core::Stream& stream) {
  for (int b = 0; b < kTextureIndexBuckets; ++b) {
    int32_t n = 0;
    if (!stream.ReadInt(&n)) return false;
    // The bucket stays as it was, which is empty after the Clear in LoadFromFile.
    if (n <= 0) continue;
    // Each entry takes at least two string lengths.
    const int64_t left = stream.BytesLeftHint();
    // A negative hint skips the size test. Otherwise 100 entries need at least 800 bytes left.
    if (n > kMaxTextureIndexBucket || (left >= 0 && int64_t(n) * 8 > left)) {
      core::Log(core::Channel::kRender, core::Level::kError, "The texture index %s has a bucket of %d entries",
                stream.Name(), n);
      stream.SetFailed();
      return false;
    }
    TextureIndexBucket& bucket = buckets_[b];
    bucket.names.resize(size_t(n));
    bucket.files.resize(size_t(n));
    bucket.textures.assign(size_t(n), nullptr);
    for (int32_t i = 0; i < n; ++i) {
      stream.ReadStdString(&bucket.names[size_t(i)]);
      stream.ReadStdString(&bucket.files[size_t(i)]);
      if (stream.Failed()) {
        // Drops the half-read bucket, so no entry with a missing name or file remains.
        bucket = TextureIndexBucket{};
        return false;
      }
    }
  }
  return !stream.Failed();
}

bool TextureIndex::Save(core::Stream& stream) {
  for (const auto& bucket : buckets_) {
    // Texture pointers are not written; Load sets them to null.
    stream.WriteInt(bucket.Count());
    for (int32_t i = 0; i < bucket.Count(); ++i) {
      stream.WriteString(bucket.names[size_t(i)].c_str());
      stream.WriteString(bucket.files[size_t(i)].c_str());
    }
  }
  return !stream.Failed();
}

void CreateTextureIndex() {
  DestroyTextureIndex();
  auto* index = new TextureIndex;
  if (!index->LoadFromFile(kTextureIndexFileName)) {
    core::Log(core::Channel::kRender, core::Level::kInfo,
              "No texture index (%s); textures are found by their files", kTextureIndexFileName);
    delete index;
    return;
  }
  gIndex = index;
}

void DestroyTextureIndex() {
  delete gIndex;
  gIndex = nullptr;
}

TextureIndex* GetTextureIndex() { return gIndex; }

void SetTextureIndex(TextureIndex* index) {
  // Installing the current index again must not delete it.
  if (gIndex != index) delete gIndex;
  gIndex = index;
}

}  // namespace render
