// What the avatar answers in words: the text commands and conditions of the
// scripts, the pickups, its player's chat commands, and the on-screen and
// chat texts it sends to its player.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>

#include "core/files.h"
#include "core/log.h"
#include "core/overlay.h"
#include "game/command_interpreter.h"
#include "net/control.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "net/transport.h"
#include "player/player.h"
#include "player/profile.h"
#include "world/world_update.h"

namespace player {

namespace {

using core::Channel;
using core::Level;

// The text after `word` when the text starts with it, else null.
const char* After(const char* text, const char* word) {
  // The returned pointer lies inside the given text, right behind the prefix, so an exact match
  // yields an empty string and not null. Callers test for null to pick a command and then read the
  // argument from that pointer.
  const size_t n = std::strlen(word);
  return std::strncmp(text, word, n) == 0 ? text + n : nullptr;
}

// Tells an argument that begins with a number from a missing one, so that the key card condition
// and the heal chat command can fall back to 1 without calling the number parser.
bool HasDigits(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  // A sign counts as part of the number, so "-5" passes here and the caller's own range check has
  // to deal with the negative value.
  if (*text == '+' || *text == '-') ++text;
  return std::isdigit(static_cast<unsigned char>(*text)) != 0;
}

const char* const kFixedTexts[kFixedMessageCount] = {
    "The door is locked.",
    "You need a key card for this door.",
    "The switch does not move.",
    "Something opened in the distance.",
    "The lift is on its way.",
    "Power is back on.",
    "The power is off.",
    "The gate is open.",
    "The gate is closed.",
    "An alarm sounds.",
    "The alarm stops.",
    "The water level drops.",
    "The water level rises.",
    "A bridge lowers.",
    "The way back is blocked.",
    "You hear machinery start.",
    "You hear machinery stop.",
    "The floor is unsafe.",
    "Find the way out.",
    "Reach the exit before the time runs out.",
    "All guards are down.",
    "More guards are coming.",
    "The area is clear.",
    "A new route is open.",
    "The cargo is secured.",
    "The cargo was lost.",
    "The signal is on.",
    "The signal is off.",
    "The terminal has no power.",
    "Access granted.",
    "Access denied.",
};

}  // namespace

const char* FixedMessageText(int32_t code) {
  // Codes count from 1: code 1 reads entry 0, code 31 reads entry 30, and 0 or 32 gives null.
  return code >= 1 && code <= kFixedMessageCount ? kFixedTexts[code - 1] : nullptr;
}

// ---------------------------------------------------------------- commands

void Player::ApplyCommand(const char* text, int32_t value) {
  if (!text) return;
  const char* rest = nullptr;
  // Dispatch goes by the first letter, so a new command belongs under its own initial. An empty
  // text has the terminator there and falls to the default, which ignores it.
  switch (text[0]) {
    case 'h':
      // The value is stored as it comes, without clamping to the cap and without touching the
      // death state.
      if (std::strcmp(text, "health") == 0) health_ = value;
      return;
    case 'm': {
      if (std::strcmp(text, "maxhealth") == 0) {
        healthCap_ = value;
      } else if ((rest = After(text, "map"))) {
        const int32_t n = game::ParseCommandNumber(rest);
        if (n < 1 || n > 8) {
          core::Log(Channel::kPlayer, Level::kWarn, "map command: %d is not a map number", n);
          return;
        }
        // Maps 1 to 8 take bits 7 to 14 of word B: map 1 gives 1 + 6 = 7. Bits 0 to 6 of that word
        // belong to objectives 16 to 22, so the two ranges must stay apart.
        statusFlagsB_ |= 1u << (n + 6);
        ShowMessageF(1, "Map %d found.", n);
      } else if ((rest = After(text, "msg"))) {
        // Just one separating space is dropped; further spaces are part of the shown message.
        if (*rest == ' ') ++rest;
        ShowMessage(1, rest);
      } else if ((rest = After(text, "mtx")) || (rest = After(text, "message"))) {
        ShowFixedMessage(game::ParseCommandNumber(rest));
      }
      return;
    }
    case 't': {
      if ((rest = After(text, "token"))) {
        const int32_t n = game::ParseCommandNumber(rest);
        if (n < 1 || n > 14) {
          core::Log(Channel::kPlayer, Level::kWarn, "token command: %d is not a token number", n);
          return;
        }
        // Tokens 1 to 14 take bits 0 to 13 of word A, below the objectives that share the word.
        // Setting a bit twice changes nothing, but the message is shown again.
        statusFlagsA_ |= 1u << (n - 1);
        ShowMessage(1, "Token found.");
      } else if ((rest = After(text, "trip"))) {
        while (*rest == ' ') ++rest;
        // The name becomes a file name: short, and a plain name.
        if (!rest[0] || std::strlen(rest) > kMaxZoneChangeNameLength ||
            !core::IsSafeRelativeName(rest, kMaxZoneChangeNameLength)) {
          core::Log(Channel::kPlayer, Level::kWarn, "trip command: zone name refused");
          return;
        }
        // At most 8 characters, the 4 of the extension and the terminator make 13 bytes, so the
        // name is never cut here.
        char name[32];
        std::snprintf(name, sizeof name, kZoneChangePattern, rest);
        world::RequestZoneChange(name);
      }
      return;
    }
    case 'd': {
      if ((rest = After(text, "done"))) {
        const int32_t n = game::ParseCommandNumber(rest);
        // Objectives are split over both words: 1 to 15 go to bits 17 to 31 of A, 16 to 22 to bits
        // 0 to 6 of B. Objective 15 lands on bit 31, which is why the shifted constant is
        // unsigned.
        if (n >= 1 && n <= 15) {
          statusFlagsA_ |= 1u << (n + 16);
        } else if (n >= 16 && n <= 22) {
          statusFlagsB_ |= 1u << (n - 16);
        } else {
          core::Log(Channel::kPlayer, Level::kWarn, "done command: %d is not an objective", n);
          return;
        }
        ShowMessageF(1, "Objective %d done.", n);
      }
      return;
    }
    default: return;
  }
}

int32_t Player::TestCondition(const char* text) {
  if (!text) return 0;
  if (std::strcmp(text, "health") == 0) return health_;
  if (std::strcmp(text, "maxhealth") == 0) return healthCap_;
  if (const char* rest = After(text, "keycard")) {
    int32_t n = HasDigits(rest) ? game::ParseCommandNumber(rest) : 1;
    if (n < 0 || n > 31) {
      core::Log(Channel::kPlayer, Level::kWarn, "key card condition: level %d is out of range", n);
      return 0;
    }
    // Level 0 asks for the same as level 1, so a bare "keycard" and "keycard 0" both need at least
    // the lowest card. A higher card also satisfies a lower level.
    if (n == 0) n = 1;
    return inventory_.ItemLevel() >= n ? 1 : 0;
  }
  return 0;
}

// ---------------------------------------------------------------- pickups

bool Player::AddHealth(int32_t amount) {
  // Health already above the cap, which the health command can cause, is left alone and not pulled
  // down.
  if (amount <= 0 || health_ >= healthCap_) return false;
  // The sum is made in 64 bits so that a huge amount cannot overflow before the clamp. Health 90
  // with cap 100 and amount 25 gives 115, stored as 100.
  const int64_t raised = static_cast<int64_t>(health_) + amount;
  health_ = raised > healthCap_ ? healthCap_ : static_cast<int32_t>(raised);
  return true;
}

bool Player::RaiseCap(int32_t amount) {
  if (amount <= 0 || healthCap_ >= kHealthCapLimit) return false;
  const int64_t raised = static_cast<int64_t>(healthCap_) + amount;
  healthCap_ = raised > kHealthCapLimit ? kHealthCapLimit : static_cast<int32_t>(raised);
  return true;
}

int32_t Player::ApplyPickup(const char* name, int32_t amount) {
  if (!name) return 2;
  if (std::strcmp(name, kPickupHeal) == 0) return AddHealth(amount) ? 0 : 2;
  if (std::strcmp(name, kPickupCap) == 0) return RaiseCap(amount) ? 0 : 2;
  if (std::strcmp(name, kPickupMedkit) == 0) {
    const bool healed = AddHealth(amount);
    ShowMessage(1, healed ? "You feel better." : "Your health is full.");
    return healed ? 0 : 2;
  }
  if (std::strcmp(name, kPickupMega) == 0) {
    if (healthCap_ < kHealthCapLimit) {
      // The cap must rise first: at health 100, cap 100 and amount 100, both end at 200, while
      // healing first would find no room. Both results are stored before they are combined, so a
      // successful raise cannot skip the heal.
      const bool raised = RaiseCap(amount);
      const bool healed = AddHealth(amount);
      ShowMessageF(1, "Health raised to %d.", healthCap_);
      return raised || healed ? 0 : 2;
    }
    const bool healed = AddHealth(amount);
    ShowMessage(1, healed ? "You feel better." : "Your health is full.");
    return healed ? 0 : 2;
  }
  if (Inventory::IsItemName(name)) return inventory_.PickUp(this, name, amount);
  return 2;
}

// ---------------------------------------------------------------- chat

void Player::HandleChatCommand(const char* text, bool hostRights) {
  if (!text) return;
  enum { kNone, kWeapons, kItems, kSwim, kHeal, kGod } word = kNone;
  const char* rest = nullptr;
  // Four words must match exactly, while the heal word is matched as a prefix because a number may
  // follow it.
  if (std::strcmp(text, kChatGiveWeapons) == 0) {
    word = kWeapons;
  } else if (std::strcmp(text, kChatFillItems) == 0) {
    word = kItems;
  } else if (std::strcmp(text, kChatSwim) == 0) {
    word = kSwim;
  } else if (std::strcmp(text, kChatInvulnerable) == 0) {
    word = kGod;
  } else if ((rest = After(text, kChatHeal))) {
    word = kHeal;
  }
  // An unknown word is answered before the rights are checked, so this reply does not depend on
  // them.
  if (word == kNone) {
    ShowMessage(0, "No such command.");
    return;
  }
  // A single-player game started here opens them to its own player only;
  // every other player needs the debug switch.
  const bool enabled = core::DebugFlag() || (hostRights && IsGameStartedLocally());
  if (!enabled) {
    SendChatText(1, "Cheats are not allowed in this game.");
    return;
  }
  switch (word) {
    case kWeapons: weapons_.SetGiveAll(1); break;
    case kItems: inventory_.FillAll(); break;
    case kSwim: {
      const bool on = !movement_->IsSwimming();
      movement_->SetSwimming(on ? 1 : 0);
      SendChatText(1, on ? "Swimming on." : "Swimming off.");
      break;
    }
    case kHeal: {
      int32_t n = HasDigits(rest) ? game::ParseCommandNumber(rest) : 1;
      // The count is clamped to 1 to 20 before the multiplication, so the amount stays between 100
      // and 2000. A count of 3 gives 300, a count of 50 gives 2000.
      if (n < 1) n = 1;
      if (n > kMaxChatHealHundreds) n = kMaxChatHealHundreds;
      ApplyPickup(kPickupMega, 100 * n);
      break;
    }
    case kGod:
      invulnerable_ ^= 1;
      SendChatText(1, invulnerable_ ? "Invulnerable." : "Vulnerable again.");
      break;
    default: break;
  }
}

// ---------------------------------------------------------------- texts

void Player::ShowMessage(int32_t style, const char* text) {
  uint8_t m[kTextMessageBytes] = {};
  net::WriteNetMessageHeader(m, {clientAddress_, kTextMessageBytes, net::kMsgText, true});
  // The record's own packer: the style bit and at most 200 characters.
  PackTextRecord(style, text, m);
  // The text is logged from the packed record, behind its 8 leading bytes, so the log shows what
  // is sent after any cut.
  core::Log(Channel::kPlayer, Level::kInfo, "to slot %d: %s", playerSlot_, reinterpret_cast<const char*>(m + 8));
  net::SendUnreliable(std::span<const uint8_t>(m, kTextMessageBytes));
}

void Player::ShowMessageF(int32_t style, const char* format, ...) {
  // Room for the longest shown text and its terminator; longer formatted output is cut by the
  // bounded print.
  char text[kMaxShownText + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ShowMessage(style, text);
}

void Player::ShowFixedMessage(int32_t code) {
  // A code outside the table sends nothing and logs nothing.
  if (const char* text = FixedMessageText(code)) ShowMessage(1, text);
}

void Player::SendChatText(int32_t colour, const char* text) { net::SendChatToAll(clientAddress_, colour, text); }

void Player::SendChatLine(const char* text) {
  char line[96];
  // The prefix takes 6 of the 95 usable characters, so the text is cut after 89. A null text sends
  // the prefix alone.
  std::snprintf(line, sizeof line, "says: %s", text ? text : "");
  SendChatText(0, line);
}

}  // namespace player
