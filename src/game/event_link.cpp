// Event links: loading and saving the link kinds and sets, firing, target
// lookup and the link reactions.
#include "game/event_link.h"

#include <cstring>

#include "core/log.h"
#include "core/named_node.h"
#include "core/object_list.h"
#include "core/sound_system.h"
#include "core/stream.h"
#include "game/command_interpreter.h"
#include "game/game_variable.h"
#include "world/damage_info.h"
#include "world/detail/stream_io.h"
#include "world/model_object.h"
#include "world/world_services.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace game {

// Turns an event at a world object into reactions: a message to a target, a console command, a
// pickup or a sound. Control comes from the world through FireForWorld into EventLinkSet::Fire,
// which checks the set's condition and then offers the event to its links in order. The base
// HandleEvent finds the entry for the event, lets the virtual ResolveTarget choose a target and
// sends it the entry's message; script links replace that path with their own. Loading branches on
// the stream version, while saving writes a single layout. The service hooks and the two nesting
// counters are shared by the whole process.
IMPLEMENT_PERSISTENT_CLASS(EventLink, core::PersistentObject, kEventLinkClassId);
IMPLEMENT_PERSISTENT_CLASS(NamedTargetLink, EventLink, kNamedTargetLinkClassId);
IMPLEMENT_PERSISTENT_CLASS(ScriptEventLink, EventLink, kScriptEventLinkClassId);
IMPLEMENT_PERSISTENT_CLASS(SoundEventLink, EventLink, kSoundEventLinkClassId);
IMPLEMENT_PERSISTENT_CLASS(ArgumentTargetLink, EventLink, kArgumentTargetLinkClassId);
IMPLEMENT_PERSISTENT_CLASS(ObjectPartLink, NamedTargetLink, kObjectPartLinkClassId);
IMPLEMENT_PERSISTENT_CLASS(EventLinkSet, core::PersistentObject, kEventLinkSetClassId);

namespace io = world::detail;

namespace {

// Hooks into the rest of the game, any of which may be null, so they are tested before a call.
// Without a hook, sounds and part lookup fall back to a built-in way, while texts, pickups and
// script commands simply do nothing.
LinkServices services;

constexpr int32_t kPlayerClassId = 50;
constexpr int32_t kStyle = 1;
constexpr int32_t kOldLinkEntries = 3;
// The text shown before the fixed message of a refused locked condition.
constexpr const char* kLockedText = "It will not open from here";

// Process-wide nesting of firings and of link reactions; lowered by scope, so
// an exception thrown by a handler leaves them as they were.
int fireDepth = 0;
// Counts links that are still looking up their entry and target; fireDepth counts whole firings,
// including the handlers they reach.
int linkDepth = 0;

// Raises a counter for the life of the scope. Lower() may end the count early, and clearing the
// pointer there keeps the destructor from lowering it twice. Depth() reads through that pointer,
// so it must not be called after Lower().
class DepthScope {
 public:
  explicit DepthScope(int* depth) : depth_(depth) { ++*depth_; }
  ~DepthScope() { Lower(); }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
  int Depth() const { return *depth_; }
  void Lower() {
    if (depth_) --*depth_;
    depth_ = nullptr;
  }

 private:
  int* depth_;
};

bool IsPlayer(core::PersistentObject* o) { return o && core::ClassRegistry::IsKindOf(o, kPlayerClassId); }
// Narrower than IsPlayer: a class derived from the player passes that test but not this one. Fire
// uses this one to decide who is shown texts.
bool IsExactlyPlayer(core::PersistentObject* o) { return o && core::ClassRegistry::IsExactly(o, kPlayerClassId); }

void Show(core::PersistentObject* player, const std::string& text) {
  if (services.showMessage) services.showMessage(player, text.c_str(), kStyle);
}


// For log lines only; a null object, another class or a missing name gives a placeholder, so the
// result can go straight to %s.
const char* NameOf(core::PersistentObject* o) {
  if (o && core::ClassRegistry::IsKindOf(o, core::kClassIdNamedNode)) {
    const char* name = static_cast<core::NamedNode*>(o)->Name();
    if (name) return name;
  }
  return "(unnamed)";
}

// An id outside the valid ranges does not fail the load: 300, for example, is logged and becomes
// -1, which plays nothing. Only a failed read returns false, because then the position in the
// stream is lost.
bool ReadSoundId(core::Stream& s, int32_t* id) {
  if (!io::ReadI32(s, id)) return false;
  if (!IsValidSoundId(*id)) {
    core::Log(core::Channel::kGame, core::Level::kWarn, "event link in %s: sound %d is no sound", s.Name(),
              static_cast<int>(*id));
    *id = -1;
  }
  return true;
}

// The presence flag is dropped, so callers can act on the text alone and not on whether one was
// stored.
bool ReadText(core::Stream& s, std::string* out) {
  bool present = false;
  return io::ReadStr(s, out, &present);
}

// Searches the list of zones directly, so a lookup never causes a zone to load. It has the shape
// of the findPartObject hook, which lets ObjectPartLink use either one.
core::PersistentObject* FindPartInLoadedZones(const char* zoneName, const char* partName) {
  core::NamedNode* zone = core::ObjectList::FindIn(core::DefaultObjectList(core::kListZones), zoneName);
  if (!zone) return nullptr;
  auto* z = dynamic_cast<world::Zone*>(zone);
  return z ? z->FindPartObject(partName) : nullptr;
}

}  // namespace

// An installed hook replaces the sound system entirely; the sound is not played a second time
// through core.
void PlayGameSound(int32_t id, const core::Vec3& at) {
  if (services.playSoundAt) {
    services.playSoundAt(id, at);
    return;
  }
  const float p[3] = {at.x, at.y, at.z};
  core::PlaySoundAt(id, p);
}

void ShowPlayerText(core::PersistentObject* player, const char* text) {
  if (services.showMessage) services.showMessage(player, text, kStyle);
}

// The valid ids are -1 for no sound, 0 to 299 and 750 to 950, with both ends included.
bool IsValidSoundId(int32_t id) { return id == -1 || (id >= 0 && id <= 299) || (id >= 750 && id <= 950); }

const LinkServices& GetLinkServices() { return services; }
void SetLinkServices(const LinkServices& s) { services = s; }
void ResetLinkServices() { services = LinkServices{}; }

// ---- EventLink ----

bool EventLink::Load(core::Stream& s) {
  entries_.clear();
  if (io::StreamVersion(s) > 21) {
    int32_t count = 0;
    if (!io::ReadI32(s, &count)) return false;
    // A zero or negative count is a link without entries, not an error.
    if (count <= 0) return true;
    // An entry takes 12 bytes, three fields of four each. The count is checked before the resize,
    // so a damaged one cannot ask for a huge allocation.
    if (count > kMaxLinkEntries || !io::CountFits(s, count, 12)) {
      core::Log(core::Channel::kGame, core::Level::kError, "event link in %s: bad entry count %d", s.Name(),
                static_cast<int>(count));
      s.SetFailed();
      return false;
    }
    entries_.resize(static_cast<size_t>(count));
    for (auto& e : entries_) {
      if (!io::ReadI32(s, &e.event) || !io::ReadF32(s, &e.argument) || !io::ReadI32(s, &e.message)) return false;
    }
    return true;
  }
  // Streams up to version 21 hold no count and no event numbers: there are always three entries,
  // for events 0, 1 and 2. All three arguments come first and then all three messages, so entry 1
  // gets the second float and the second integer. Merging the two loops would misread the data.
  entries_.resize(kOldLinkEntries);
  for (int i = 0; i < kOldLinkEntries; ++i) {
    entries_[static_cast<size_t>(i)].event = i;
    if (!io::ReadF32(s, &entries_[static_cast<size_t>(i)].argument)) return false;
  }
  for (auto& e : entries_) {
    if (!io::ReadI32(s, &e.message)) return false;
  }
  return true;
}

// Writes the counted layout that Load expects above version 21, whichever layout the link was read
// from.
bool EventLink::Save(core::Stream& s) {
  if (!io::WriteI32(s, static_cast<int32_t>(entries_.size()))) return false;
  for (const auto& e : entries_) {
    if (!io::WriteI32(s, e.event) || !io::WriteF32(s, e.argument) || !io::WriteI32(s, e.message)) return false;
  }
  return true;
}

// Each subclass has to override this and copy its own fields; a kind that did not would be cloned
// as a plain EventLink and lose its behaviour.
std::unique_ptr<EventLink> EventLink::Clone() const {
  auto copy = std::make_unique<EventLink>();
  CopyInto(*copy);
  return copy;
}

// The base picks no target, so a plain link reaches the null check in HandleEvent and answers that
// the message was not handled.
void EventLink::ResolveTarget(const core::Vec3*, core::PersistentObject*) {}

bool EventLink::ListensTo(int32_t event) const { return EntryFor(event) != nullptr; }

// The first match wins: if two entries name the same event, the second is never used through this
// lookup. The pointer refers into entries_ and is valid only while that vector is unchanged.
const LinkEntry* EventLink::EntryFor(int32_t event) const {
  for (const auto& e : entries_) {
    if (e.event == event) return &e;
  }
  return nullptr;
}

int32_t EventLink::HandleEvent(int32_t event, core::PersistentObject* sender, void*,
                               core::PersistentObject* receiver, const core::Vec3* position) {
  DepthScope depth(&linkDepth);
  if (depth.Depth() > kMaxLinkDepth) {
    core::Log(core::Channel::kGame, core::Level::kError, "event links nested too deep at %s", NameOf(receiver));
    // Zero differs from "not handled", so Fire counts this cut-off as an answer.
    return 0;
  }
  // Cleared first because ResolveTarget may return without setting a target; otherwise the one
  // from an earlier event would be messaged again.
  target_ = nullptr;
  const LinkEntry* entry = EntryFor(event);
  if (!entry) return core::kMessageNotHandled;
  ResolveTarget(position, receiver);
  if (!target_) return core::kMessageNotHandled;
  // Entry and target are copied to locals because the handler may fire this link again, which
  // resets target_.
  const LinkEntry e = *entry;
  core::PersistentObject* target = target_;
  // The chain through the target's handler is bounded by the firing depth.
  depth.Lower();
  if (e.message == world::kMessageDamage || e.message == world::kMessageCrushed) {
    // Damage receivers read and write a whole damage record.
    world::DamageInfo info;
    info.damage = e.argument;
    return target->HandleMessage(e.message, sender, &info);
  }
  // Handlers get a pointer to this local, so they may overwrite the value without changing the
  // entry, but must not keep the pointer after the call.
  float argument = e.argument;
  return target->HandleMessage(e.message, sender, &argument);
}

// ---- NamedTargetLink ----

bool NamedTargetLink::Load(core::Stream& s) { return EventLink::Load(s) && ReadText(s, &targetName); }
bool NamedTargetLink::Save(core::Stream& s) { return EventLink::Save(s) && io::WriteStr(s, targetName); }
std::unique_ptr<EventLink> NamedTargetLink::Clone() const {
  auto copy = std::make_unique<NamedTargetLink>();
  CopyInto(*copy);
  copy->targetName = targetName;
  return copy;
}

// ---- ScriptEventLink ----

bool ScriptEventLink::Load(core::Stream& s) {
  if (!EventLink::Load(s) || !ReadText(s, &script)) return false;
  mode = 0;
  // Older streams have no mode field, so those links keep mode 0.
  if (io::StreamVersion(s) > 5) return io::ReadI32(s, &mode);
  return true;
}

bool ScriptEventLink::Save(core::Stream& s) {
  return EventLink::Save(s) && io::WriteStr(s, script) && io::WriteI32(s, mode);
}

std::unique_ptr<EventLink> ScriptEventLink::Clone() const {
  auto copy = std::make_unique<ScriptEventLink>();
  CopyInto(*copy);
  copy->script = script;
  copy->mode = mode;
  return copy;
}

void ScriptEventLink::ResolveTarget(const core::Vec3*, core::PersistentObject*) {
  // The script text serves as the name of a game variable here; only mode 1 in HandleEvent uses
  // this target.
  SetTarget(GetGameVariable(script.c_str()));
}

// The first character of the script selects the reaction: '^' gives the player a pickup, '>' runs
// a console command, and otherwise mode 1 messages a game variable while other modes hand the
// script to applyCommand. The prefixes are tested before the mode, so they win over it.
int32_t ScriptEventLink::HandleEvent(int32_t event, core::PersistentObject* sender, void*,
                                     core::PersistentObject* receiver, const core::Vec3* position) {
  if (Entries().empty()) {
    core::Log(core::Channel::kGame, core::Level::kError, "script link \"%s\" of %s has no entries", script.c_str(),
              NameOf(receiver));
    return core::kMessageNotHandled;
  }
  if (!script.empty() && script[0] == '^') {
    if (event != kEventTriggered) return 0;
    if (!IsPlayer(sender) || script.size() < 2) return core::kMessageNotHandled;
    const char* text = script.c_str() + 1;
    // The count comes from the first entry, not from the one matching the event. With script "^h2"
    // and a first argument of 25, applyPickup receives "h2" and 25; the letter that chose the case
    // stays in the text.
    const int32_t count = FloatToInt(Entries()[0].argument);
    switch (text[0]) {
      case 'a':
      case 'w':
        return services.pickUpWeaponItem ? services.pickUpWeaponItem(sender, text, count) : 0;
      case 'h':
        return services.applyPickup ? services.applyPickup(sender, text, count) : 0;
      case 's':
        return services.inventoryPickUp ? services.inventoryPickUp(sender, text, count) : 0;
      default:
        return core::kMessageNotHandled;
    }
  }
  if (!script.empty() && script[0] == '>') {
    // A copy: the command may change the link's owner.
    const std::string command = script.substr(1);
    const std::vector<LinkEntry> entries = Entries();
    // Every matching entry runs the command, unlike EntryFor, which stops at the first: two
    // entries for the same event run it twice. The entries are copied for the same reason as the
    // command.
    for (const auto& e : entries) {
      if (e.event == event) ExecuteCommand(command.c_str(), 0, sender);
    }
    return 0;
  }
  if (mode == 1) {
    ResolveTarget(position, nullptr);
    const LinkEntry* entry = EntryFor(event);
    core::PersistentObject* target = Target();
    if (!entry || !target) return core::kMessageNotHandled;
    float argument = entry->argument;
    return target->HandleMessage(entry->message, sender, &argument);
  }
  const LinkEntry* entry = EntryFor(event);
  if (!IsPlayer(sender) || !entry) return core::kMessageNotHandled;
  if (services.applyCommand) services.applyCommand(sender, script.c_str(), FloatToInt(entry->argument));
  return 0;
}

// ---- SoundEventLink ----

bool SoundEventLink::Load(core::Stream& s) { return EventLink::Load(s) && ReadSoundId(s, &soundId); }
bool SoundEventLink::Save(core::Stream& s) { return EventLink::Save(s) && io::WriteI32(s, soundId); }

std::unique_ptr<EventLink> SoundEventLink::Clone() const {
  auto copy = std::make_unique<SoundEventLink>();
  CopyInto(*copy);
  copy->soundId = soundId;
  copy->position = position;
  copy->hasPosition = hasPosition;
  return copy;
}

// The link makes itself the target, so the base HandleEvent sends the message back to
// HandleMessage below. That call carries no position, which is why it is stored here first.
void SoundEventLink::ResolveTarget(const core::Vec3* at, core::PersistentObject*) {
  SetTarget(this);
  hasPosition = at != nullptr;
  if (at) position = *at;
}

int32_t SoundEventLink::HandleMessage(int32_t, core::PersistentObject*, void*) {
  // Fired without a position the link has nowhere to play.
  if (soundId != -1 && hasPosition) PlayGameSound(soundId, position);
  return 0;
}

// ---- ArgumentTargetLink ----

std::unique_ptr<EventLink> ArgumentTargetLink::Clone() const {
  auto copy = std::make_unique<ArgumentTargetLink>();
  CopyInto(*copy);
  return copy;
}

// The target is the object the set belongs to, so this kind needs no name and stores nothing
// beyond its entries.
void ArgumentTargetLink::ResolveTarget(const core::Vec3*, core::PersistentObject* receiver) { SetTarget(receiver); }

// ---- ObjectPartLink ----

bool ObjectPartLink::Load(core::Stream& s) { return NamedTargetLink::Load(s) && ReadText(s, &partName); }
bool ObjectPartLink::Save(core::Stream& s) { return NamedTargetLink::Save(s) && io::WriteStr(s, partName); }

std::unique_ptr<EventLink> ObjectPartLink::Clone() const {
  auto copy = std::make_unique<ObjectPartLink>();
  CopyInto(*copy);
  copy->targetName = targetName;
  copy->partName = partName;
  return copy;
}

void ObjectPartLink::ResolveTarget(const core::Vec3*, core::PersistentObject* receiver) {
  auto find = services.findPartObject ? services.findPartObject : &FindPartInLoadedZones;
  // This check applies only to the built-in lookup; an installed hook is asked even when the zone
  // is not in the list. Returning early leaves the target null, so the event counts as not
  // handled.
  if (services.findPartObject == nullptr &&
      !core::ObjectList::FindIn(core::DefaultObjectList(core::kListZones), targetName.c_str())) {
    return;  // the zone is not loaded: silently nothing
  }
  core::PersistentObject* target = find(targetName.c_str(), partName.c_str());
  // The zone is there but the part is not, which points to wrong level data and is therefore
  // logged, unlike a zone that is not loaded. The null target is then set and HandleEvent stops on
  // it.
  if (!target) {
    world::Zone* current = world::GetCurrentZone();
    core::Log(core::Channel::kGame, core::Level::kError, "part link in zone %s of %s finds no part",
              current && current->Name() ? current->Name() : "(none)", NameOf(receiver));
    core::Log(core::Channel::kGame, core::Level::kError, "  zone \"%s\", part \"%s\"", targetName.c_str(),
              partName.c_str());
  }
  SetTarget(target);
}

// ---- EventLinkSet ----

bool EventLinkSet::Load(core::Stream& s) {
  links_.clear();
  int32_t count = 0;
  if (!io::ReadI32(s, &count)) return false;
  // Only an oversized count is an error; a negative one skips the loop and gives an empty set, and
  // the fields after the links are still read.
  if (count > kMaxLinks || (count > 0 && !io::CountFits(s, count, 8))) {
    core::Log(core::Channel::kGame, core::Level::kError, "event link set in %s: bad link count %d", s.Name(),
              static_cast<int>(count));
    s.SetFailed();
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    core::PersistentObject* object = nullptr;
    const bool good = s.ReadObject(&object);
    // Ownership is taken before the result is checked, so an object handed back by a failed read
    // is freed too.
    std::unique_ptr<core::PersistentObject> owned(object);
    if (!good) return false;
    // A null object ends the list early, even if the count promised more.
    if (!owned) break;
    if (!core::ClassRegistry::IsKindOf(owned.get(), kEventLinkClassId)) {
      core::Log(core::Channel::kGame, core::Level::kWarn, "event link set in %s: dropped a %s", s.Name(),
                owned->ClassName());
      // An object of another class has been read completely, so dropping it leaves the stream at
      // the next link.
      continue;
    }
    links_.emplace_back(static_cast<EventLink*>(owned.release()));
  }
  const int32_t version = io::StreamVersion(s);
  condition.clear();
  messageText.clear();
  refusalText.clear();
  // The fields are read in stream order, not in the order of the versions that added them: the
  // refusal byte, from version 71, comes before the sound, from version 58. Version 60, for
  // example, has the condition and the sound but no refusal byte.
  if (version > 5 && !ReadText(s, &condition)) return false;
  if (version > 70) {
    uint8_t number = 0;
    if (!io::ReadU8(s, &number)) return false;
    refusalMessage = number;
  }
  if (version > 57 && !ReadSoundId(s, &soundId)) return false;
  // Version 78 alone has one extra text here; it must be read to stay in step, and its value is
  // discarded.
  if (version == 78) {
    std::string dropped;
    if (!ReadText(s, &dropped)) return false;
  }
  if (version > 78 && (!ReadText(s, &messageText) || !ReadText(s, &refusalText))) return false;
  return io::StreamGood(s);
}

bool EventLinkSet::Save(core::Stream& s) {
  if (!io::WriteI32(s, static_cast<int32_t>(links_.size()))) return false;
  for (auto& link : links_) {
    if (!s.WriteObject(link.get())) return false;
  }
  // The order must match what Load reads for versions above 78. The refusal message is stored in
  // one byte, so only values from 0 to 255 survive saving.
  return io::WriteStr(s, condition) && io::WriteU8(s, static_cast<uint8_t>(refusalMessage)) &&
         io::WriteI32(s, soundId) && io::WriteStr(s, messageText) && io::WriteStr(s, refusalText);
}

// Order matters: the nesting limit, then whether any link listens, then the condition, then text,
// links and sound. Testing for a listener first means an event nobody wants never shows a refusal
// to the player.
int32_t EventLinkSet::Fire(const core::Vec3* position, int32_t event, core::PersistentObject* sender, void* data) {
  DepthScope depth(&fireDepth);
  // The count includes this firing, so with a limit of N at most N - 1 nested firings do any work.
  // This is what ends a chain of sets that trigger each other.
  if (depth.Depth() >= kMaxFireDepth) return core::kMessageNotHandled;
  bool listened = false;
  for (const auto& link : links_) {
    if (link->ListensTo(event)) {
      listened = true;
      break;
    }
  }
  if (!listened) return core::kMessageNotHandled;
  if (!condition.empty()) {
    bool passed = IsPlayer(sender) && services.testCondition && services.testCondition(sender, condition.c_str()) != 0;
    // The condition has two ways to pass: the player test, or a game variable of the same name
    // that is not 0. Senders other than players have only the variable.
    if (!passed) {
      GameVariable* variable = GetGameVariable(condition.c_str());
      passed = variable && variable->GetValue() != 0;
    }
    if (!passed) {
      if (IsExactlyPlayer(sender)) {
        // A refusal text of the set's own replaces both the locked text and the numbered message.
        if (!refusalText.empty()) {
          Show(sender, refusalText);
        } else {
          if (condition.compare(0, kLockedConditionPrefixLength, kLockedConditionPrefix) == 0) {
            Show(sender, kLockedText);
          }
          if (services.showFixedMessage) services.showFixedMessage(sender, refusalMessage);
        }
      }
      // A refusal has its own result, and neither the links nor the set's sound have run by then.
      return 2;
    }
  }
  if (!messageText.empty() && IsExactlyPlayer(sender)) Show(sender, messageText);
  int32_t result = core::kMessageNotHandled;
  // Indexed: a handler may not add links, but it may fire this set again.
  for (size_t i = 0; i < links_.size(); ++i) {
    const int32_t answer = links_[i]->HandleEvent(event, sender, data, receiver_, position);
    // The last link that handled the event decides the result: answers of 5, not handled and 7
    // return 7.
    if (answer != core::kMessageNotHandled) result = answer;
  }
  // Plays once per firing that got past the condition, even if no link handled the event.
  if (soundId != -1 && position) PlayGameSound(soundId, *position);
  return result;
}

// Costs nothing but the stored pointers, since links look up their target again at each event.
void EventLinkSet::ClearTargets() {
  for (auto& link : links_) link->ClearTarget();
}

// The links are cloned one by one, so the two sets share none. The receiver is not copied: a clone
// belongs to another object and must be given its own.
std::unique_ptr<EventLinkSet> EventLinkSet::Clone() const {
  auto copy = std::make_unique<EventLinkSet>();
  for (const auto& link : links_) copy->links_.push_back(link->Clone());
  copy->refusalMessage = refusalMessage;
  copy->soundId = soundId;
  copy->condition = condition;
  copy->messageText = messageText;
  copy->refusalText = refusalText;
  return copy;
}

// ---- The world's view ----

namespace {

int FireForWorld(core::PersistentObject* links, world::ModelObject* receiver, int event, const core::Vec3& position,
                 core::PersistentObject* sender, void* data) {
  if (!links || !core::ClassRegistry::IsKindOf(links, kEventLinkSetClassId)) return core::kMessageNotHandled;
  auto* set = static_cast<EventLinkSet*>(links);
  // Trigger polygons hand their owner; a set given a receiver of its own keeps it.
  if (!set->Receiver() && receiver) set->SetReceiver(receiver);
  return set->Fire(&position, event, sender, data);
}

void ClearForWorld(core::PersistentObject* links) {
  if (links && core::ClassRegistry::IsKindOf(links, kEventLinkSetClassId)) {
    static_cast<EventLinkSet*>(links)->ClearTargets();
  }
}

}  // namespace

void InstallEventLinkServices() {
  // The current services are read, changed and written back, so entries installed by other modules
  // are kept.
  world::WorldServices s = world::GetWorldServices();
  s.eventLinkSetClassId = kEventLinkSetClassId;
  s.fireEventLinks = &FireForWorld;
  s.clearEventLinkTargets = &ClearForWorld;
  world::SetWorldServices(s);
  world::ZoneNetServices net = world::GetZoneNetServices();
  net.setGameVariable = &SetGameVariable;
  world::SetZoneNetServices(net);
}

}  // namespace game
