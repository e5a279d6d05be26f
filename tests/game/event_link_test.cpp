// Event links: firing a set (conditions, refusals, texts, every link asked,
// the last answer, sounds), each link kind's target, script links, damage
// records, the two depth limits and a throwing handler, cloning, and the
// stored forms of old and current versions with hostile counts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "fake_senders.h"
#include "game/command_interpreter.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "world/damage_info.h"

namespace {

using testutil::AppendInt;
using testutil::Bytes;

// The one log of the tests: recorders, link services and the countdown command all append to it in
// the order they run, so a compared string proves order as well as content.
std::vector<std::string> gCalls;
void Note(const std::string& c) { gCalls.push_back(c); }

// A target that records what it is sent and answers a fixed result.
class Recorder : public core::PersistentObject {
 public:
  explicit Recorder(std::string name, int32_t answer = 0) : name_(std::move(name)), answer_(answer) {}
  // The message decides what the data pointer is: a damage record for a damage message, otherwise
  // a single float holding the entry's argument. Arguments are cut to whole numbers in the log, so
  // 3.9 is noted as 3.
  int32_t HandleMessage(int32_t message, core::PersistentObject*, void* data) override {
    if (message == world::kMessageDamage) {
      auto* info = static_cast<world::DamageInfo*>(data);
      info->damageDone = info->damage / 2;  // as a breakable object writes it back
      Note(name_ + ":damage " + std::to_string(static_cast<int>(info->damage)));
    } else {
      Note(name_ + ":" + std::to_string(message) + "/" + std::to_string(static_cast<int>(*static_cast<float*>(data))));
    }
    // Runs after the note and before the answer, so a test can fire the set again from inside a
    // handler, or throw out of it, with the message already logged.
    if (onMessage) onMessage();
    return answer_;
  }
  std::function<void()> onMessage;

 private:
  std::string name_;
  int32_t answer_;
};

// Services that log in place of acting. Only the condition "granted" passes the player's test,
// pick-ups and commands answer 0 for handled, and a sound notes just the x of its position, which
// is 7 for the fixture's point.
game::LinkServices Recording() {
  game::LinkServices s;
  s.testCondition = [](core::PersistentObject*, const char* c) -> int32_t { return std::string(c) == "granted"; };
  s.showMessage = [](core::PersistentObject*, const char* t, int32_t style) {
    Note("show" + std::to_string(style) + ":" + t);
  };
  s.showFixedMessage = [](core::PersistentObject*, int32_t n) { Note("fixed:" + std::to_string(n)); };
  s.inventoryPickUp = [](core::PersistentObject*, const char* t, int32_t n) -> int32_t {
    Note(std::string("pickup:") + t + "/" + std::to_string(n));
    return 0;
  };
  s.applyCommand = [](core::PersistentObject*, const char* t, int32_t n) -> int32_t {
    Note(std::string("command:") + t + "/" + std::to_string(n));
    return 0;
  };
  s.playSoundAt = [](int32_t id, const core::Vec3& p) {
    Note("sound " + std::to_string(id) + " at " + std::to_string(static_cast<int>(p.x)));
  };
  return s;
}

// A link whose target is given by the test.
class FixedTargetLink : public game::EventLink {
 public:
  FixedTargetLink(core::PersistentObject* target, std::vector<game::LinkEntry> entries) : fixed_(target) {
    Entries() = std::move(entries);
  }
  // Ignores position and receiver and sets the same target every time. The link does not own the
  // target, so the test must keep it alive for as long as the link is fired.
  void ResolveTarget(const core::Vec3*, core::PersistentObject*) override { SetTarget(fixed_); }

 private:
  core::PersistentObject* fixed_;
};

class EventLinkTest : public testutil::MemoryFsTest {
 protected:
  // The base fixture goes first because it provides the file system. Links and commands have
  // separate service tables, and both must be replaced for a test to log everything.
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    game::SetLinkServices(Recording());
    game::CommandServices commands;
    commands.startCountdown = [](int32_t v) { Note("countdown " + std::to_string(v)); };
    game::SetCommandServices(commands);
    gCalls.clear();
  }
  // Game variables outlive a single set, so they are deleted here; otherwise a counter or a
  // condition made by one test would decide the result of another.
  void TearDown() override {
    game::DeleteAllGameVariables();
    game::ResetLinkServices();
    game::ResetCommandServices();
    MemoryFsTest::TearDown();
  }
  // Empties the log as it reads it, so each comparison covers only what happened since the last
  // one. Some tests call it just to throw away notes they do not compare.
  static std::string Calls() {
    std::string out;
    for (const auto& c : gCalls) out += (out.empty() ? "" : " | ") + c;
    gCalls.clear();
    return out;
  }
  static std::unique_ptr<game::EventLink> Link(core::PersistentObject* target, std::vector<game::LinkEntry> e) {
    return std::make_unique<FixedTargetLink>(target, std::move(e));
  }
  // The script's first character and the mode together choose what the link does; mode 1 makes the
  // text the name of a game variable.
  static std::unique_ptr<game::ScriptEventLink> Script(const char* text, std::vector<game::LinkEntry> e,
                                                       int32_t mode = 0) {
    auto link = std::make_unique<game::ScriptEventLink>();
    link->script = text;
    link->mode = mode;
    link->Entries() = std::move(e);
    return link;
  }
  Bytes Load(const Bytes& body) {
    Bytes b = body;
    fs.PutFile("/l.bin", b);
    return b;
  }

  // Three kinds of sender: texts are shown to the player but not to the subclass, item pick-ups do
  // accept the subclass, and the plain object fails every player check.
  testgame::FakePlayer player;
  testgame::FakePlayerSubclass subPlayer;
  core::PersistentObject actor;
  const core::Vec3 at{7.0f, 0.0f, 0.0f};
};

// The results read as 0 for handled, 2 for refused by the condition and 3 for no link that
// listens. Each case fires a fresh set, but the game variables live on from one case to the next.
TEST_F(EventLinkTest, FireCases) {
  Recorder a("a"), b("b", 2), c("c", 3);
  game::GetGameVariable("closed_gate")->SetValue(0);
  game::GetGameVariable("open_gate")->SetValue(1);
  struct Case {
    const char* name;
    std::string condition, refusalText, messageText;
    // With -1 there is no fixed message. When a refusal text is set it is shown in place of the
    // number: "Shut" with 4 logs only the text, while an empty text with 4 logs "fixed:4".
    int32_t refusal;
    core::PersistentObject* sender;
    int32_t event;
    int32_t result;
    const char* calls;
  };
  const Case cases[] = {
      {"one link listens", "", "", "", -1, nullptr, 2, 0, "a:13/4"},
      {"none listens", "", "", "", -1, nullptr, 5, 3, ""},
      {"condition passes", "open_gate", "", "", -1, &player, 2, 0, "a:13/4"},
      {"refused with text", "closed_gate", "Shut", "", 4, &player, 2, 2, "show1:Shut"},
      {"refused, fixed message", "closed_gate", "", "", 4, &player, 2, 2, "fixed:4"},
      {"refused, subclass not told", "closed_gate", "Shut", "", 4, &subPlayer, 2, 2, ""},
      {"refused, actor", "closed_gate", "Shut", "", 4, &actor, 2, 2, ""},
      {"locked prefix", "locked_vault", "", "", 9, &player, 2, 2, "show1:It will not open from here | fixed:9"},
      {"player test passes", "granted", "", "", -1, &player, 2, 0, "a:13/4"},
      {"player test not for actors", "granted", "", "", -1, &actor, 2, 2, ""},
      {"message text", "", "", "Welcome", -1, &player, 2, 0, "show1:Welcome | a:13/4"},
      {"message text, subclass", "", "", "Welcome", -1, &subPlayer, 2, 0, "a:13/4"},
  };
  for (const auto& t : cases) {
    game::EventLinkSet set;
    // An entry is event, argument, message: on event 2 this link sends message 13 with 4, which is
    // logged as "a:13/4". The second link listens to event 9, which no case fires, so a "c:" in
    // the log would mean an entry was matched wrongly.
    set.Links().push_back(Link(&a, {{2, 4.0f, 13}}));
    set.Links().push_back(Link(&c, {{9, 1.0f, 14}}));
    set.condition = t.condition;
    set.refusalText = t.refusalText;
    set.messageText = t.messageText;
    set.refusalMessage = t.refusal;
    gCalls.clear();
    EXPECT_EQ(set.Fire(&at, t.event, t.sender, nullptr), t.result) << t.name;
    EXPECT_EQ(Calls(), t.calls) << t.name;
  }
  // The player's own test passed without the variable being made.
  EXPECT_EQ(game::GameVariableFolder()->FindByName("granted") != nullptr, true);  // made by the actor case
  // The actor gets no player test, so its case looked for a game variable of this name; the new
  // variable holds 0, and that 0 is the refusal.
  EXPECT_EQ(game::GetGameVariable("granted")->GetValue(), 0);
}

TEST_F(EventLinkTest, MissingConditionVariableIsMadeAndRefuses) {
  Recorder a("a");
  game::EventLinkSet set;
  set.Links().push_back(Link(&a, {{2, 1.0f, 13}}));
  set.condition = "never_made";
  EXPECT_EQ(set.Fire(&at, 2, nullptr, nullptr), 2);
  // FindByName only looks. GetGameVariable makes a variable that is missing, so using it here
  // would pass even if the firing had made none.
  ASSERT_NE(game::GameVariableFolder()->FindByName("never_made"), nullptr);
  EXPECT_EQ(Calls(), "");
}

// An answer of 3 means the link did nothing and does not replace an earlier answer. Answers 0, 2
// and 3 therefore give 2, as the second firing shows, while a closing 0 from the sound link does
// replace the 2.
TEST_F(EventLinkTest, EveryLinkAskedLastAnswerWinsSoundLast) {
  Recorder a("a", 0), b("b", 2), c("c", 3);
  game::EventLinkSet set;
  set.Links().push_back(Link(&a, {{2, 1.0f, 13}}));
  set.Links().push_back(Link(&b, {{2, 2.0f, 13}}));
  set.Links().push_back(Link(&c, {{2, 3.0f, 13}}));
  auto sound = std::make_unique<game::SoundEventLink>();
  sound->soundId = 12;
  sound->Entries() = {{2, 0.0f, 2}};
  set.Links().push_back(std::move(sound));
  // The set's own sound comes after those of its links, hence 40 after 12 in the log.
  set.soundId = 40;
  // The sound link answers 0 and comes last, so its 0 is the result.
  EXPECT_EQ(set.Fire(&at, 2, nullptr, nullptr), 0);
  EXPECT_EQ(Calls(), "a:13/1 | b:13/2 | c:13/3 | sound 12 at 7 | sound 40 at 7");
  // Takes the sound link away, which leaves the answers 0, 2 and 3.
  set.Links().pop_back();
  EXPECT_EQ(set.Fire(&at, 2, nullptr, nullptr), 2);
  Calls();
  // Without a position neither the link nor the set plays.
  game::EventLinkSet quiet;
  auto silent = std::make_unique<game::SoundEventLink>();
  silent->soundId = 12;
  silent->Entries() = {{2, 0.0f, 2}};
  quiet.Links().push_back(std::move(silent));
  quiet.soundId = 40;
  // The sound link still answers 0 without a position: it heard the event and only the playing is
  // left out.
  EXPECT_EQ(quiet.Fire(nullptr, 2, nullptr, nullptr), 0);
  EXPECT_EQ(Calls(), "");
}

TEST_F(EventLinkTest, ScriptLinks) {
  game::EventLinkSet set;
  // A leading "^" makes the rest of the text an item name, and the entry's argument, cut from 3.9
  // to 3, is passed along with it.
  set.Links().push_back(Script("^spower", {{2, 3.9f, 0}}));
  // Item actions only on event 2; asked with another the link answers 0.
  EXPECT_EQ(set.Links()[0]->HandleEvent(7, &player, nullptr, nullptr, &at), 0);
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(set.Fire(&at, 2, &subPlayer, nullptr), 0);
  EXPECT_EQ(Calls(), "pickup:spower/3");
  // The entry matches the event, but a sender that is no player cannot pick anything up, so the
  // link answers 3 as if it had not listened.
  EXPECT_EQ(set.Fire(&at, 2, &actor, nullptr), 3);

  game::EventLinkSet commands;
  // A leading ">" runs the text as a console command, once for each entry that matches. Two
  // entries name event 2 and one names event 1, so one firing starts the countdown twice.
  commands.Links().push_back(Script(">countstart 15", {{2, 0.0f, 0}, {2, 0.0f, 0}, {1, 0.0f, 0}}));
  EXPECT_EQ(commands.Fire(&at, 2, nullptr, nullptr), 0);
  EXPECT_EQ(Calls(), "countdown 15 | countdown 15");

  game::EventLinkSet variable;
  // In mode 1 the message goes to the variable named by the script, which is made on first use.
  // Message 24 adds the argument, so two firings of 5 leave 10.
  variable.Links().push_back(Script("counter_x", {{2, 5.0f, 24}}, 1));
  EXPECT_EQ(variable.Fire(&at, 2, nullptr, nullptr), 0);
  EXPECT_EQ(variable.Fire(&at, 2, nullptr, nullptr), 0);
  EXPECT_EQ(game::GetGameVariable("counter_x")->GetValue(), 10);

  game::EventLinkSet playerCommand;
  // Without a prefix and in mode 0 the text is a command for the player, with the argument cut
  // from 2.7 to 2. Other senders get 3.
  playerCommand.Links().push_back(Script("speed", {{2, 2.7f, 0}}));
  EXPECT_EQ(playerCommand.Fire(&at, 2, &player, nullptr), 0);
  EXPECT_EQ(Calls(), "command:speed/2");
  EXPECT_EQ(playerCommand.Fire(&at, 2, &actor, nullptr), 3);

  // A link without entries can match no event; it answers 3 and leaves a log line, so a badly
  // built link can be found.
  game::ScriptEventLink empty;
  empty.script = ">countstart 1";
  EXPECT_EQ(empty.HandleEvent(2, nullptr, nullptr, nullptr, &at), 3);
  EXPECT_TRUE(Logged("has no entries"));
}

// The target is taken from the set's receiver at each firing, not once: the same link answers 3
// while there is none and reaches the door as soon as one is set.
TEST_F(EventLinkTest, ArgumentTargetSendsToTheReceiver) {
  Recorder receiver("door");
  game::EventLinkSet set;
  auto link = std::make_unique<game::ArgumentTargetLink>();
  link->Entries() = {{2, 0.0f, 3}};
  set.Links().push_back(std::move(link));
  EXPECT_EQ(set.Fire(&at, 2, nullptr, nullptr), 3);  // no receiver yet
  set.SetReceiver(&receiver);
  EXPECT_EQ(set.Fire(&at, 2, nullptr, nullptr), 0);
  EXPECT_EQ(Calls(), "door:3/0");
}

// For a damage message the argument, here 30, must arrive as the damage of a full, writable
// record. The recorder casts the pointer and writes damageDone back, so a bare float would be
// written past its end.
TEST_F(EventLinkTest, DamageLinksSendAWholeDamageRecord) {
  Recorder breakable("crate");
  game::EventLinkSet set;
  set.Links().push_back(Link(&breakable, {{2, 30.0f, world::kMessageDamage}}));
  EXPECT_EQ(set.Fire(&at, 2, nullptr, nullptr), 0);
  EXPECT_EQ(Calls(), "crate:damage 30");
}

// Each handled message fires the same set again. The firing that reaches the limit asks no links,
// so with a limit of 20 the handler runs 19 times. The handler drops the inner results, which is
// why the outermost firing still answers 0.
TEST_F(EventLinkTest, FireDepthStopsTheTwentiethNestedFiring) {
  game::EventLinkSet set;
  Recorder loop("loop");
  int handled = 0;
  loop.onMessage = [&] {
    ++handled;
    set.Fire(&at, 2, nullptr, nullptr);
  };
  set.Links().push_back(Link(&loop, {{2, 0.0f, 13}}));
  EXPECT_EQ(set.Fire(&at, 2, nullptr, nullptr), 0);
  EXPECT_EQ(handled, game::kMaxFireDepth - 1);
}

// A link that asks a further link while it looks for its target.
class NestingLink : public game::EventLink {
 public:
  // All nested links share the two counters by pointer. The single entry listens to event 2, the
  // event each level asks the next one with, so the chain goes on until the depth limit cuts it.
  NestingLink(int* depth, int32_t* deepest) : depth_(depth), deepest_(deepest) { Entries() = {{2, 0.0f, 13}}; }
  // Never sets a target, so a link that gets this far answers 3. Only the call refused for its
  // depth answers 0, and it does so without resolving. With a limit of 15, the fifteenth link sees
  // that 0 and records 15; the levels above it see 3 and leave the record alone.
  void ResolveTarget(const core::Vec3* p, core::PersistentObject* r) override {
    ++*depth_;
    NestingLink inner(depth_, deepest_);
    const int32_t answer = inner.HandleEvent(2, nullptr, nullptr, r, p);
    if (answer == 0) *deepest_ = *depth_;
  }

 private:
  int* depth_;
  int32_t* deepest_;
};

TEST_F(EventLinkTest, LinkDepthAboveFifteenLogsAndAnswersZero) {
  int depth = 0;
  // Stays at -1 if no nested call ever answers 0, so a missing limit cannot look like a depth.
  int32_t deepest = -1;
  NestingLink link(&depth, &deepest);
  EXPECT_EQ(link.HandleEvent(2, nullptr, nullptr, nullptr, &at), 3);
  EXPECT_EQ(deepest, game::kMaxLinkDepth);
  EXPECT_TRUE(Logged("nested too deep"));
}

// An exception leaves through both the firing and the link, so each must lower its depth count
// while unwinding.
TEST_F(EventLinkTest, ThrowingHandlerLeavesTheDepthsLowered) {
  game::EventLinkSet set;
  Recorder thrower("t");
  thrower.onMessage = [] { throw std::runtime_error("handler failed"); };
  set.Links().push_back(Link(&thrower, {{2, 0.0f, 13}}));
  // Thirty rounds are more than either depth limit. If a throw left a count raised by one, a later
  // round would be stopped before it reached the handler, and nothing would be thrown.
  for (int i = 0; i < 30; ++i) EXPECT_THROW(set.Fire(&at, 2, nullptr, nullptr), std::runtime_error);
  Recorder fine("f");
  game::EventLinkSet other;
  other.Links().push_back(Link(&fine, {{2, 0.0f, 13}}));
  EXPECT_EQ(other.Fire(&at, 2, nullptr, nullptr), 0);
}

// A copy holds what was set up, not what was found while running: names, texts and numbers come
// along, while the receiver and the resolved targets start out null.
TEST_F(EventLinkTest, CloneCopiesLinksAndTextsButNotReceiverOrTargets) {
  Recorder r("r");
  game::EventLinkSet set;
  set.Links().push_back(Script("var_c", {{2, 1.0f, 13}}, 1));
  auto part = std::make_unique<game::ObjectPartLink>();
  part->targetName = "zone_a";
  part->partName = "lift";
  set.Links().push_back(std::move(part));
  set.condition = "cond";
  set.messageText = "hello";
  set.refusalMessage = 7;
  set.soundId = 3;
  set.SetReceiver(&r);
  // Resolves the first link beforehand, so that the null target in the copy shows it was left out
  // and not merely never set.
  set.Links()[0]->ResolveTarget(nullptr, nullptr);
  auto copy = set.Clone();
  ASSERT_EQ(copy->Links().size(), 2u);
  EXPECT_EQ(copy->Receiver(), nullptr);
  EXPECT_EQ(copy->Links()[0]->Target(), nullptr);
  // Confirms the class that the unchecked cast on the next line relies on.
  EXPECT_EQ(copy->Links()[0]->ClassId(), game::kScriptEventLinkClassId);
  EXPECT_EQ(static_cast<game::ScriptEventLink*>(copy->Links()[0].get())->script, "var_c");
  EXPECT_EQ(static_cast<game::ObjectPartLink*>(copy->Links()[1].get())->partName, "lift");
  EXPECT_EQ(copy->condition, "cond");
  EXPECT_EQ(copy->messageText, "hello");
  EXPECT_EQ(copy->refusalMessage, 7);
  EXPECT_EQ(copy->soundId, 3);
  // Cloning must not disturb the original: its target is still there until ClearTargets drops it.
  EXPECT_NE(set.Links()[0]->Target(), nullptr);
  set.ClearTargets();
  EXPECT_EQ(set.Links()[0]->Target(), nullptr);
}

// Every stored field gets a value different from its default, so a field that was skipped in
// writing or reading cannot pass by chance.
TEST_F(EventLinkTest, CurrentFormRoundTrip) {
  game::EventLinkSet set;
  set.Links().push_back(Script(">finishgame", {{2, 1.5f, 0}, {4, 2.5f, 1}}, 1));
  auto sound = std::make_unique<game::SoundEventLink>();
  sound->soundId = 760;
  set.Links().push_back(std::move(sound));
  set.condition = "c";
  set.refusalMessage = 12;
  set.soundId = 5;
  set.messageText = "m";
  set.refusalText = "r";
  {
    // The writing stream has its own block, so it is closed and gone before the same path is
    // opened for reading.
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/set.bin"));
    ASSERT_TRUE(s.WriteObject(&set));
    ASSERT_TRUE(s.CloseWrite());
  }
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("/set.bin"));
  game::EventLinkSet* read = nullptr;
  ASSERT_TRUE(s.ReadObjectAs(&read));
  // The stream hands over a bare pointer; it gets an owner before the next assertion can leave the
  // test.
  std::unique_ptr<game::EventLinkSet> owned(read);
  ASSERT_EQ(read->Links().size(), 2u);
  auto* script = static_cast<game::ScriptEventLink*>(read->Links()[0].get());
  EXPECT_EQ(script->script, ">finishgame");
  EXPECT_EQ(script->mode, 1);
  ASSERT_EQ(script->Entries().size(), 2u);
  // The second entry is the one checked, because a wrong entry size would leave the first intact
  // and shift this one.
  EXPECT_EQ(script->Entries()[1].event, 4);
  EXPECT_FLOAT_EQ(script->Entries()[1].argument, 2.5f);
  EXPECT_EQ(script->Entries()[1].message, 1);
  EXPECT_EQ(static_cast<game::SoundEventLink*>(read->Links()[1].get())->soundId, 760);
  EXPECT_EQ(read->condition, "c");
  EXPECT_EQ(read->refusalMessage, 12);
  EXPECT_EQ(read->soundId, 5);
  EXPECT_EQ(read->messageText, "m");
  EXPECT_EQ(read->refusalText, "r");
}

// A hand-made set of an old version holding one base link.
Bytes OldSet(int version, int32_t linkCount) {
  Bytes b = testutil::Header(version);
  AppendInt(b, linkCount);
  for (int32_t i = 0; i < linkCount; ++i) {
    AppendInt(b, i);  // object number
    // Versions before 60 name the class by text, and the length of 10 counts the closing zero
    // after the nine letters of EventLink. From 60 on a number stands in its place.
    if (version < 60) {
      AppendInt(b, 10);
      testutil::AppendText(b, "EventLink\0", 10);
    } else {
      AppendInt(b, game::kEventLinkClassId);
    }
    // Floats are stored as their bit pattern, so memcpy carries them over unchanged: 1.0f becomes
    // 0x3f800000. A plain conversion to int would store 1.
    const float args[3] = {1.0f, 2.0f, 3.0f};
    for (float f : args) {
      uint32_t u;
      std::memcpy(&u, &f, 4);
      AppendInt(b, static_cast<int32_t>(u));
    }
    // Three messages follow the three arguments. No event is stored, since in this form an entry's
    // place in the list is its event.
    AppendInt(b, 13);
    AppendInt(b, 14);
    AppendInt(b, 2);
  }
  // A text starts with its length, so a single zero is an empty condition. Version 5 has no such
  // field, and writing one would leave bytes over.
  if (version > 5) AppendInt(b, 0);  // no condition
  if (version > 57) AppendInt(b, 300);  // not a sound
  return b;
}

// Entry 1 comes back as event 1 with argument 2 and message 14. Version 21 adds the condition to
// what version 5 holds, but neither stores a sound or a refusal message, so both must read as -1.
TEST_F(EventLinkTest, OldFormsHaveThreeEntriesAndDefaults) {
  for (int version : {5, 21}) {
    fs.PutFile("/old.bin", OldSet(version, 1));
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/old.bin"));
    game::EventLinkSet set;
    ASSERT_TRUE(set.Load(s)) << version;
    ASSERT_EQ(set.Links().size(), 1u);
    const auto& e = set.Links()[0]->Entries();
    ASSERT_EQ(e.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e[static_cast<size_t>(i)].event, i);
    EXPECT_EQ(e[1].message, 14);
    EXPECT_FLOAT_EQ(e[2].argument, 3.0f);
    EXPECT_EQ(set.refusalMessage, -1);
    EXPECT_EQ(set.soundId, -1);
  }
}

TEST_F(EventLinkTest, HostileSetsAreRefusedOrCleaned) {
  {
    Bytes b = testutil::Header(93);
    // The largest positive count with no data behind it: the load has to fail instead of making
    // room for two billion links.
    AppendInt(b, 0x7fffffff);
    fs.PutFile("/huge.bin", b);
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/huge.bin"));
    game::EventLinkSet set;
    EXPECT_FALSE(set.Load(s));
  }
  {
    // A link count of 1 holding a named node: dropped with a log line.
    Bytes b = testutil::Header(93);
    AppendInt(b, 1);
    AppendInt(b, 0);
    // An object of a known class that is not a link. The stream can read it, so refusing it falls
    // to the set.
    AppendInt(b, core::kClassIdNamedNode);
    AppendInt(b, 0);  // no name
    for (int i = 0; i < 2; ++i) AppendInt(b, 0);  // condition none, byte+...
    fs.PutFile("/other.bin", b);
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/other.bin"));
    game::EventLinkSet set;
    // The result is left unchecked; what counts is that no foreign object stays among the links
    // and that the log names it.
    set.Load(s);
    EXPECT_TRUE(set.Links().empty());
    EXPECT_TRUE(Logged("dropped a NamedNode"));
  }
  {
    // A link with a hostile entry count.
    Bytes b = testutil::Header(93);
    AppendInt(b, 1);
    AppendInt(b, 0);
    AppendInt(b, game::kEventLinkClassId);
    // About 268 million entries are promised and none follow. The load fails, and the half-read
    // link must not stay in the set.
    AppendInt(b, 0x10000000);
    fs.PutFile("/entries.bin", b);
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/entries.bin"));
    game::EventLinkSet set;
    EXPECT_FALSE(set.Load(s));
    EXPECT_TRUE(set.Links().empty());
  }
  // The sound id of the old set above is no sound: it reads as none.
  fs.PutFile("/sound.bin", OldSet(60, 0));
  core::Stream s;
  ASSERT_TRUE(s.OpenRead("/sound.bin"));
  game::EventLinkSet set;
  ASSERT_TRUE(set.Load(s));
  EXPECT_EQ(set.soundId, -1);
}

}  // namespace

namespace {

// A stream string: its length padded to an even count, then the bytes.
void AppendString(Bytes& b, const char* text) {
  // "var_m" has 5 letters, so the length is written as 6 and a zero byte follows; "cond" has 4 and
  // gets no padding. An empty text is just a length of 0.
  const size_t n = std::strlen(text);
  const size_t padded = n + (n & 1);
  AppendInt(b, static_cast<int32_t>(padded));
  testutil::AppendText(b, text, n);
  if (padded > n) b.push_back(0);
}

// A set with no links in each version's layout: the fields each version
// holds, then a marker int that must be the first thing left unread.
TEST_F(EventLinkTest, SetFieldsByVersion) {
  // The versions come in pairs on either side of each change: 5 and 6 for the condition, 57 and 58
  // for the sound, 70 and 71 for the refusal number, 78 and 79 for the two texts.
  struct Case {
    int version;
    const char* condition;
    int32_t refusal, sound;
    const char* message;
    const char* refusalText;
  } cases[] = {
      {5, "", -1, -1, "", ""},          {6, "cond", -1, -1, "", ""},
      {57, "cond", -1, -1, "", ""},     {58, "cond", -1, 12, "", ""},
      {70, "cond", -1, 12, "", ""},     {71, "cond", 200, 12, "", ""},
      {78, "cond", 200, 12, "", ""},    {79, "cond", 200, 12, "msg", "nope"},
      {93, "cond", 200, 12, "msg", "nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Bytes b = testutil::Header(c.version);
    AppendInt(b, 0);
    if (c.version > 5) AppendString(b, "cond");
    // The refusal number takes a single byte. 200 is above 127, so it comes back as 200 only if
    // the byte is read unsigned; signed it would be -56.
    if (c.version > 70) b.push_back(200);
    if (c.version > 57) AppendInt(b, 12);
    // Version 78 alone has one text here that must be read and dropped: the message stays empty,
    // and the marker is found only if the text was passed over.
    if (c.version == 78) AppendString(b, "gone");
    if (c.version > 78) {
      AppendString(b, "msg");
      AppendString(b, "nope");
    }
    AppendInt(b, 0x5eed);
    fs.PutFile("/v.bin", b);
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/v.bin"));
    game::EventLinkSet set;
    ASSERT_TRUE(set.Load(s));
    EXPECT_EQ(set.condition, c.condition);
    EXPECT_EQ(set.refusalMessage, c.refusal);
    EXPECT_EQ(set.soundId, c.sound);
    EXPECT_EQ(set.messageText, c.message);
    EXPECT_EQ(set.refusalText, c.refusalText);
    int32_t marker = 0;
    // Reading the marker right after the load catches a field too many or too few, even when every
    // value above looks right.
    ASSERT_TRUE(s.ReadInt(&marker));
    EXPECT_EQ(marker, 0x5eed);
  }
}

// A script link's mode arrives with version 6; older links are mode 0.
TEST_F(EventLinkTest, ScriptModeByVersion) {
  for (int version : {5, 6}) {
    // The bytes are the link's own fields, loaded directly, so neither an object number nor a
    // class comes before them.
    Bytes b = testutil::Header(version);
    const float args[3] = {0.0f, 0.0f, 0.0f};
    for (float f : args) {
      uint32_t u;
      std::memcpy(&u, &f, 4);
      AppendInt(b, static_cast<int32_t>(u));
    }
    for (int i = 0; i < 3; ++i) AppendInt(b, 13);
    AppendString(b, "var_m");
    // If the loader looked for a mode in version 5, it would take the marker as the mode and find
    // nothing left to read.
    if (version > 5) AppendInt(b, 1);
    AppendInt(b, 0x5eed);
    fs.PutFile("/m.bin", b);
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/m.bin"));
    game::ScriptEventLink link;
    ASSERT_TRUE(link.Load(s)) << version;
    EXPECT_EQ(link.script, "var_m");
    EXPECT_EQ(link.mode, version > 5 ? 1 : 0);
    int32_t marker = 0;
    ASSERT_TRUE(s.ReadInt(&marker));
    EXPECT_EQ(marker, 0x5eed) << version;
  }
}

}  // namespace
