// The twelve data sources of the game, one per category of data. At start-up
// each becomes a pack file source when the category's pack file exists and
// a directory source on the category's directory otherwise. Created and
// deleted on the main thread; used by the main and the loader thread.
#pragma once

#include <cstdint>

#include "core/file_source.h"

namespace core {

inline constexpr int32_t kSourceTextures = 0;          // textures and the texture index
inline constexpr int32_t kSourceSpriteSets = 1;        // sprite sequence tables
inline constexpr int32_t kSourceCompressedSprites = 2; // compressed sprite sets
inline constexpr int32_t kSourceSecondMisc = 3;        // the same pack and directory as 11; unused
inline constexpr int32_t kSourceZones = 4;
inline constexpr int32_t kSourceWorldBsp = 5;
inline constexpr int32_t kSourceGameVariables = 6;
inline constexpr int32_t kSourcePropTemplates = 7;
inline constexpr int32_t kSourceSpritePrototypes = 8;
inline constexpr int32_t kSourceImages = 9;            // images and fonts
inline constexpr int32_t kSourcePaths = 10;
inline constexpr int32_t kSourceMisc = 11;             // zone graphs, spawn tables, actors' resources
inline constexpr int32_t kDataSourceCount = 12;

// The category's pack file name ("textures.pak") and directory name
// ("textures"); null outside 0..11.
const char* DataSourcePackName(int32_t index);
const char* DataSourceDirectoryName(int32_t index);

// The directory that holds the pack files and category directories; "" (the
// default) is the current directory. Takes effect at the next
// CreateDataSources.
void SetDataDirectory(const char* path);
const char* GetDataDirectory();

// True when the data directory holds the pack file or the directory of at
// least one category: false means the game was started away from its data.
bool AnyGameDataPresent();

// Creates the twelve sources in index order; recreates them when they exist.
void CreateDataSources();
// Deletes every source and clears it.
void DeleteDataSources();
// The source of a category; null outside 0..11 or before CreateDataSources.
FileSource* GetDataSource(int32_t index);

}  // namespace core
