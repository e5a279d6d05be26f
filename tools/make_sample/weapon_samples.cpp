// The weapons' sample data: the weapon table file (the built-in defaults,
// written by our writer through the same format code the game reads it
// with) and the sprite sets its looks, impact effects and trails name, as
// sequence tables of small drawn pictures.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/data_sources.h"
#include "core/files.h"
#include "core/memory_arena.h"
#include "core/stream.h"
#include "player/inventory.h"
#include "player/weapon_table.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "sample_texture_names.h"
#include "sample_writer.h"
#include "sparse_picture.h"

namespace {

constexpr int kSide = 8;

// A round blob that swells by a pixel per frame, in its own colour band.
// The border stays empty: the card filters across the picture's edge and
// would bleed one side onto the other.
render::Texture* Picture(const std::string& name, int frame, uint8_t colour) {
  std::vector<uint8_t> p(kSide * kSide, 0);
  const int r2 = (2 + frame) * (2 + frame);
  for (int y = 1; y + 1 < kSide; ++y) {
    for (int x = 1; x + 1 < kSide; ++x) {
      const int dx = 2 * x - 7, dy = 2 * y - 7;
      const int d2 = (dx * dx + dy * dy) / 4;
      p[y * kSide + x] = d2 <= r2 ? static_cast<uint8_t>(colour + d2) : 0;
    }
  }
  return sample::SparsePicture(name, 3, 3, p.data(), 0, 60);
}

bool WriteSet(const std::string& dir, const std::string& name, uint8_t colour) {
  render::SpriteSequenceTable table;
  table.SetName(name.c_str());
  std::vector<render::Texture*> pictures;
  for (int f = 0; f < 3; ++f) pictures.push_back(Picture(name + "_" + std::to_string(f), f, colour));
  table.AddSequence(3, 1, pictures, std::vector<int32_t>(3, -1));
  return sample::WriteSpriteSetFile(dir, name.c_str(), table);
}

// A sprite-set name of the tables: not empty, not an explosion ("+...").
void AddLook(std::set<std::string>* names, const player::TableName& name) {
  if (name[0] && name[0] != '+') names->insert(name.data());
}

}  // namespace

SAMPLE_WRITER(weapon_samples, 203) {
  // The defaults resolve the beam texture by name, as the game does at
  // start-up: through the data sources of the world written so far, where
  // the texture writer has put it.
  core::SetDataDirectory(outDir.c_str());
  core::CreateDataSources();
  player::SetDefaultWeaponTables();
  const player::WeaponTables& t = player::GetWeaponTables();
  {
    core::Stream s;
    if (!s.OpenWrite((outDir + "/" + player::kWeaponTableFileName).c_str())) return false;
    if (!player::SaveWeaponTables(s, t) || !s.CloseWrite()) return false;
  }
  std::set<std::string> names;
  for (const auto& row : t.second.rows) AddLook(&names, row.lookName);
  for (const auto& row : t.seeking.rows) AddLook(&names, row.lookName);
  for (const auto& row : t.scaled.rows) AddLook(&names, row.lookName);
  for (const player::RayGroup* g : {&t.second, &t.seeking}) {
    AddLook(&names, g->impactEffect);
    AddLook(&names, g->trailName);
  }
  AddLook(&names, t.scaled.impactEffect);
  AddLook(&names, t.scaled.trailName);
  AddLook(&names, t.scatter.impactEffect);
  for (const auto& look : t.guidedLook) {
    AddLook(&names, look.lookName);
    AddLook(&names, look.impactEffect);
    AddLook(&names, look.trailName);
  }
  for (const player::ExplosiveValues* e : {&t.thrown, &t.placed, &t.cluster.main, &t.cluster.fragment}) {
    AddLook(&names, e->lookName);
    AddLook(&names, e->effectName);
  }
  // Written by the other writers: the debris trail puff and the compressed
  // spark set.
  names.erase("trail01");
  names.erase("spark");
  const std::string sprites = outDir + "/sprites";
  if (!core::MakeDirectories(sprites.c_str(), false)) return false;
  bool ok = true;
  uint8_t colour = 100;
  for (const std::string& name : names) {
    ok = ok && WriteSet(sprites, name, colour);
    colour = static_cast<uint8_t>(colour + 9);
  }
  player::ReleaseBeamTexture();
  core::DeleteDataSources();
  core::SetDataDirectory("");
  return ok;
}

// A saved inventory: a few of every item, a level, two keys and the heal
// selected, written by the inventory's own stored form.
SAMPLE_WRITER(inventory_sample, 204) {
  player::Inventory inventory;
  for (int slot = 0; slot < player::kInventorySlots; ++slot) inventory.SetCount(slot, 1 + slot % 3);
  inventory.SetItemLevel(2);
  inventory.SetSelection(1);
  (void)inventory.PickUp(nullptr, player::kKeyItemName, 1);
  (void)inventory.PickUp(nullptr, player::kKeyItemName, 3);
  const std::string path = outDir + "/" + sample::kSampleInventoryFile;
  if (!core::MakeDirectories((outDir + "/saves").c_str(), false)) return false;
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  return inventory.Save(s) && s.CloseWrite();
}
