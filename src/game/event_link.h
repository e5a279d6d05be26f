// Event links, the wiring of the level: an object that wants the world to
// know something happened to it fires its link set with an event number; the
// set checks its condition, shows its texts to the causing player, asks every
// link and plays its sound. Each link maps the events it listens to onto a
// message and an argument and sends it to a target; the kinds differ in how
// they find the target. Main thread (host).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/persistent_object.h"
#include "core/vec3.h"

namespace core {
class Stream;
}

namespace game {

// Class ids of the sets and links (112, next to them, is an actor class's).
inline constexpr int kEventLinkSetClassId = 138;
inline constexpr int kEventLinkClassId = 113;
inline constexpr int kNamedTargetLinkClassId = 114;
inline constexpr int kScriptEventLinkClassId = 117;
inline constexpr int kSoundEventLinkClassId = 118;
inline constexpr int kArgumentTargetLinkClassId = 119;
inline constexpr int kObjectPartLinkClassId = 127;

// Nested firings from this depth on do nothing; nested link reactions above
// the link limit log and answer 0.
inline constexpr int kMaxFireDepth = 20;
inline constexpr int kMaxLinkDepth = 15;
// Link and entry counts above these are refused.
inline constexpr int32_t kMaxLinks = 1024;
inline constexpr int32_t kMaxLinkEntries = 1024;
// The event the game's own objects fire.
inline constexpr int32_t kEventTriggered = 2;
// Conditions whose name begins with this prefix tell a refused player why.
inline constexpr const char* kLockedConditionPrefix = "locked_";
inline constexpr int kLockedConditionPrefixLength = 7;

// A sound id from data: -1 (none) or a playable id; anything else is none.
bool IsValidSoundId(int32_t id);

// What the links call in the player and the rest of the game; an entry left
// null answers 0 (a refused condition, no pickup) or does nothing. The sound
// and the part lookup fall back to the sound system and the loaded zones.
struct LinkServices {
  int32_t (*testCondition)(core::PersistentObject* player, const char* condition) = nullptr;
  void (*showMessage)(core::PersistentObject* player, const char* text, int32_t style) = nullptr;
  void (*showFixedMessage)(core::PersistentObject* player, int32_t number) = nullptr;
  int32_t (*pickUpWeaponItem)(core::PersistentObject* player, const char* text, int32_t count) = nullptr;
  int32_t (*applyPickup)(core::PersistentObject* player, const char* text, int32_t count) = nullptr;
  int32_t (*inventoryPickUp)(core::PersistentObject* player, const char* text, int32_t count) = nullptr;
  int32_t (*applyCommand)(core::PersistentObject* player, const char* text, int32_t value) = nullptr;
  void (*playSoundAt)(int32_t id, const core::Vec3& position) = nullptr;
  core::PersistentObject* (*findPartObject)(const char* zoneName, const char* partName) = nullptr;
};
const LinkServices& GetLinkServices();
// A sound at a world position and a text shown to a player (style 1) through
// the services.
void PlayGameSound(int32_t id, const core::Vec3& position);
void ShowPlayerText(core::PersistentObject* player, const char* text);
void SetLinkServices(const LinkServices& services);
void ResetLinkServices();

// One entry: on `event` send `message` with `argument`.
struct LinkEntry {
  int32_t event = 0;
  float argument = 0.0f;
  int32_t message = 0;
};

// The base link: no target.
//   stored form, v = stream version:
//   v > 21: int32 n (0..kMaxLinkEntries), n times int32 event, float argument,
//           int32 message
//   else:   three entries for events 0, 1, 2: three floats, three int32
// Subclasses add their fields after it.
class EventLink : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  EventLink() = default;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // A new copy of the same class, without the target.
  virtual std::unique_ptr<EventLink> Clone() const;
  virtual void ResolveTarget(const core::Vec3* position, core::PersistentObject* receiver);
  // The link's reaction; kMessageNotHandled for none.
  virtual int32_t HandleEvent(int32_t event, core::PersistentObject* sender, void* data,
                              core::PersistentObject* receiver, const core::Vec3* position);

  std::vector<LinkEntry>& Entries() { return entries_; }
  const std::vector<LinkEntry>& Entries() const { return entries_; }
  bool ListensTo(int32_t event) const;
  core::PersistentObject* Target() const { return target_; }
  void ClearTarget() { target_ = nullptr; }

 protected:
  void SetTarget(core::PersistentObject* target) { target_ = target; }
  // The first entry of the event, or null.
  const LinkEntry* EntryFor(int32_t event) const;
  void CopyInto(EventLink& copy) const { copy.entries_ = entries_; }

 private:
  std::vector<LinkEntry> entries_;
  core::PersistentObject* target_ = nullptr;
};

// A link with a target name (string after the base part); finds no target.
class NamedTargetLink : public EventLink {
 public:
  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  std::unique_ptr<EventLink> Clone() const override;

  std::string targetName;
};

// A game variable, a command ('>'), an item action ('^') or a player command.
//   after the base part: string script text; v > 5: int32 mode (else 0)
class ScriptEventLink : public EventLink {
 public:
  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  std::unique_ptr<EventLink> Clone() const override;
  void ResolveTarget(const core::Vec3* position, core::PersistentObject* receiver) override;
  int32_t HandleEvent(int32_t event, core::PersistentObject* sender, void* data, core::PersistentObject* receiver,
                      const core::Vec3* position) override;

  std::string script;
  int32_t mode = 0;
};

// Plays its sound at the event's position, whatever the message.
//   after the base part: int32 sound id (the position is not stored)
class SoundEventLink : public EventLink {
 public:
  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  std::unique_ptr<EventLink> Clone() const override;
  void ResolveTarget(const core::Vec3* position, core::PersistentObject* receiver) override;
  int32_t HandleMessage(int32_t message, core::PersistentObject* sender, void* data) override;

  int32_t soundId = -1;
  core::Vec3 position{0.0f, 0.0f, 0.0f};
  // Whether a position came with the last event (without one nothing plays).
  bool hasPosition = false;
};

// The set's receiver is the target.
class ArgumentTargetLink : public EventLink {
 public:
  DECLARE_PERSISTENT_CLASS();
  std::unique_ptr<EventLink> Clone() const override;
  void ResolveTarget(const core::Vec3* position, core::PersistentObject* receiver) override;
};

// The object of a named part of a named loaded zone.
//   after the base part: string zone name, string part name
class ObjectPartLink : public NamedTargetLink {
 public:
  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  std::unique_ptr<EventLink> Clone() const override;
  void ResolveTarget(const core::Vec3* position, core::PersistentObject* receiver) override;

  std::string partName;
};

// The set of links an object owns.
//   stored form, v = stream version:
//   int32 n (0..kMaxLinks); n framed objects (links; other classes dropped)
//   v > 5: string condition          v > 70: byte refusal message number
//   v > 57: int32 sound id           v == 78: one string, dropped
//   v > 78: string message text, string refusal text
class EventLinkSet : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  EventLinkSet() = default;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // 3: no link listens to the event (or too deep); 2: the condition refused;
  // else the last link answer other than 3 (3 when none).
  int32_t Fire(const core::Vec3* position, int32_t event, core::PersistentObject* sender, void* data);
  void SetReceiver(core::PersistentObject* receiver) { receiver_ = receiver; }
  core::PersistentObject* Receiver() const { return receiver_; }
  void ClearTargets();
  // A copy without the receiver.
  std::unique_ptr<EventLinkSet> Clone() const;

  std::vector<std::unique_ptr<EventLink>>& Links() { return links_; }
  std::string condition;  // empty: none
  int32_t refusalMessage = -1;
  std::string messageText;
  std::string refusalText;
  int32_t soundId = -1;

 private:
  std::vector<std::unique_ptr<EventLink>> links_;
  core::PersistentObject* receiver_ = nullptr;
};

// Lets the world's trigger polygons and path points read and fire sets, and
// zones set their leave variables.
void InstallEventLinkServices();

}  // namespace game
