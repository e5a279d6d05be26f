// The links of the sample world that unlock the information screen's
// entries and the shop's categories: script links whose player commands
// unlock an entry on each of the three pages (a token for the first page,
// a finished task for the second, a token of a map for the third), and
// pickups of ammunition and of a weapon, whose rounds open shop categories.
#include <memory>
#include <string>

#include "core/files.h"
#include "core/stream.h"
#include "game/event_link.h"
#include "sample_writer.h"

namespace {

bool WriteLink(const std::string& path, const char* script, float argument, const char* text) {
  game::EventLinkSet set;
  auto link = std::make_unique<game::ScriptEventLink>();
  link->script = script;
  link->Entries() = {{game::kEventTriggered, argument, 0}};
  set.Links().push_back(std::move(link));
  set.messageText = text;
  core::Stream s;
  if (!s.OpenWrite(path.c_str())) return false;
  s.WriteObject(&set);
  return s.CloseWrite();
}

}  // namespace

SAMPLE_WRITER(info_samples, 875) {
  const std::string wiring = outDir + "/wiring";
  if (!core::MakeDirectories(wiring.c_str(), false)) return false;
  return WriteLink(wiring + "/info_token_entry.lnk", "token 2", 0.0f, "A note lies here") &&
         WriteLink(wiring + "/info_task_entry.lnk", "done 3", 0.0f, "The pumps are running") &&
         WriteLink(wiring + "/info_map_entry.lnk", "token 8", 0.0f, "A map of the yard") &&
         WriteLink(wiring + "/ammo_pickup.lnk", "^ammo0", 20.0f, "Rounds") &&
         WriteLink(wiring + "/weapon_pickup.lnk", "^weapon1", 2.0f, "A weapon at its second level");
}
