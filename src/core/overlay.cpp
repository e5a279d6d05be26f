// The message ring, the centred text, the overlay line and the console
// commands.
#include "core/overlay.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/app_state.h"
#include "core/string_util.h"
#include "core/trace.h"

namespace core {

namespace {

// Keeps the short screen texts in one process-wide state and reaches the rest of the game through
// installed callbacks. New text goes either into a ring of expiring lines or into the centred
// text. DrawMessages, run per frame, draws the ring, moves the centred text through its blinking
// and line changes by the game clock, and formats the current overlay page. A typed line enters at
// SendChatLine, which tries it as a command and otherwise packs it as chat. The mutex guards the
// ring alone, so the centred text, switches and services must stay on one thread.
constexpr int kChatKind = 52;
constexpr int kStartPageCount = 2;
// Pages 0 and 1 can be reached from the start; the "fps" command raises the count to this, which
// opens pages 2 and 3.
constexpr int kRaisedPageCount = 4;
constexpr int kFrameRatePage = 2;

// head is the slot written next and oldest the first one drawn. Outside the lock, head == (oldest
// + count) % kRingLines holds, so a full ring has head equal to oldest.
struct MessageRing {
  char lines[kRingLines][kRingLineChars + 1] = {};
  float expiry[kRingLines] = {};
  int32_t head = 0;
  int32_t oldest = 0;
  int32_t count = 0;
};

struct OverlayState {
  std::mutex ringLock;  // lines may come from any thread
  MessageRing ring;
  CentredText centred;
  int32_t overlaySwitch = 1;
  int32_t pageCount = kStartPageCount;
  int32_t page = 0;
  char overlayText[kOverlayChars + 1] = {};
  int32_t itemTimerFreeze = 0;
  int32_t movementFactor = 0;
  int32_t debugFlag = 0;
  OverlayServices services;
};

// The state is allocated on first use and never deleted, so no destructor ends the mutex while
// another thread may still be adding a line at exit.
OverlayState& O() {
  static OverlayState* o = new OverlayState();
  return *o;
}

// The seven command words, matched whole and without regard to case.
constexpr const char* kCommandWords[kConsoleCommandCount] = {
    "version", "fps", "freezeitems", "fastmove", "debugmode", "setrespawn", "endgame",
};
constexpr const char* kNoticeLines[2] = {"Engine console: whole words only.",
                                         "Type a line without a command word to chat."};
constexpr const char* kHostOnly = "Only the host can do that.";
constexpr const char* kHostOnlyMovement = "Only the host can change how players move.";
constexpr const char* kRespawnVariable = "respawn_stored";
struct Announcement {
  const char* on;
  const char* off;
};
constexpr Announcement kAnnouncements[3] = {
    {"Item timers are frozen.", "Item timers run again."},
    {"Fast movement is on.", "Fast movement is off."},
    {"Debug mode is on.", "Debug mode is off."},
};

// dst needs limit + 1 bytes, because the terminator is written after up to limit characters. A
// null src gives an empty text.
void Copy(char* dst, const char* src, int limit) {
  int n = 0;
  if (src) {
    while (n < limit && src[n]) ++n;
    std::memcpy(dst, src, n);
  }
  dst[n] = 0;
}

void AddRingLine(const char* text) {
  OverlayState& o = O();
  std::lock_guard<std::mutex> hold(o.ringLock);
  MessageRing& r = o.ring;
  r.expiry[r.head] = GetGameClock() + kMessageLifetime;
  Copy(r.lines[r.head], text, kRingLineChars);
  r.head = (r.head + 1) % kRingLines;
  // When the ring is full, the write above has replaced the oldest line, so oldest moves on too. A
  // fifth line lands in slot 0, head becomes 1, count goes back from 5 to 4 and oldest becomes 1.
  if (++r.count > kRingLines) {
    r.count = kRingLines;
    r.oldest = (r.oldest + 1) % kRingLines;
  }
}

void SetShown(CentredText& c, const char* line) { Copy(c.shownLine, line, kCentredLineChars); }

// Without the service the slot is 0, which ExecuteConsoleCommand takes to be the host.
int OwnSlot() {
  const OverlayServices& s = O().services;
  return s.ownPlayerSlot ? s.ownPlayerSlot() : 0;
}

void Announce(int switchIndex, bool on) {
  const OverlayServices& s = O().services;
  const Announcement& a = kAnnouncements[switchIndex];
  if (s.sendSystemText) s.sendSystemText(on ? a.on : a.off);
}

void Toggle(int32_t* value, int switchIndex) {
  *value = !*value;
  Announce(switchIndex, *value != 0);
}

void FormatOverlay() {
  OverlayState& o = O();
  const OverlayServices& s = o.services;
  char text[256];
  switch (o.page) {
    case 0: {
      int value = 0;
      // The meter takes precedence: the health readout is asked only when the meter is unset or
      // returns false. With neither, the page is blank.
      if ((s.meterValue && s.meterValue(&value)) || (s.healthReadout && s.healthReadout(&value))) {
        std::snprintf(text, sizeof text, "%d", value);
      } else {
        text[0] = 0;
      }
      break;
    }
    case 1: {
      std::string name;
      const bool inZone = s.currentZoneName && s.currentZoneName(&name);
      const char* shown = !inZone ? "(no zone)" : (name.empty() ? "(unnamed zone)" : name.c_str());
      std::snprintf(text, sizeof text, "zone %s area %d", shown, s.currentAreaIndex ? s.currentAreaIndex() : -1);
      break;
    }
    case 2:
      std::snprintf(text, sizeof text, "fps %.1f", s.frameRate ? s.frameRate() : 0.0f);
      break;
    case 3: {
      const FrameStats& fs = GetFrameStats();
      char traffic[160];
      std::snprintf(traffic, sizeof traffic, "in %d out %d loss %.2f rep %d/%d", fs.receivedPerSecond,
                    fs.sentPerSecond, s.lossEstimate ? s.lossEstimate() : 0.0f, fs.lastCountA, fs.lastCountB);
      std::snprintf(text, sizeof text, "net %s", traffic);
      break;
    }
    default:
      // An unknown page keeps the text formatted last.
      return;
  }
  // The text may be longer than the overlay line, for instance with a long zone name, and is cut
  // here.
  Copy(o.overlayText, text, kOverlayChars);
}

}  // namespace

void SetOverlayServices(OverlayServices services) { O().services = std::move(services); }

const CentredText& GetCentredText() { return O().centred; }

void ShowMessage(int centred, const char* text) {
  if (centred) {
    ShowCenteredText(text);
  } else {
    AddRingLine(text);
  }
}

// The formatted text is cut at kRingLineChars even when it goes to the centre, so a centred text
// sent this way has 80 characters for all its lines together.
void ShowMessageF(int centred, const char* fmt, ...) {
  char text[kRingLineChars + 1];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  ShowMessage(centred, text);
}

void ShowCenteredText(const char* text) {
  CentredText& c = O().centred;
  const float now = GetGameClock();
  c.endTime = now + kMessageLifetime;
  c.nextToggle = now + kBlinkPeriod;
  c.steadyTime = now + kBlinkEnd;
  // Clearing the lines also supplies their terminators, since the loop below stores at most 30
  // characters in each 31-byte line and writes no zero.
  std::memset(c.lines, 0, sizeof c.lines);
  // The counter goes on from text to text instead of restarting, so a reader comparing it with an
  // earlier value notices a new text.
  ++c.changeCounter;
  c.currentLine = 0;
  c.lineCount = 0;
  int pos = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\n') {
      // Only line breaks end a line; the tenth one ends the text.
      if (++c.lineCount >= kCentredLines) break;
      pos = 0;
      continue;
    }
    if (pos < kCentredLineChars) c.lines[c.lineCount][pos++] = *p;
  }
  // The last line has no break after it and is counted here if it holds text. "A\nB" gives 2
  // lines, and "A\n" gives 1.
  if (c.lineCount < kCentredLines && c.lines[c.lineCount][0] != 0) ++c.lineCount;
  c.severalLines = c.lineCount > 1;
  if (c.lineCount > 1) {
    c.nextLineTime = c.steadyTime + kSecondLineDelay;
    // The time left after the blinking is shared among the line changes. Shown at 10 s, three
    // lines have endTime 16 and steadyTime 12, so the first change comes at 13 and the step is 4 /
    // 2 = 2, which puts the second change at 15.
    c.lineStep = (c.endTime - c.steadyTime + kLineStepExtra) / static_cast<float>(c.lineCount - 1) + kLineStepPad;
  } else {
    // At endTime or later the line change in DrawMessages can't fire, as it requires endTime >
    // now. A lineStep left from an earlier text therefore does no harm.
    c.nextLineTime = c.endTime + kSingleLineDelay;
  }
  SetShown(c, c.lines[0]);
}

void DrawMessages() {
  OverlayState& o = O();
  // Paired by hand with the TraceLeave at the end, so an early return added between them would
  // leave the trace unbalanced.
  TraceEnter("DrawMessages");
  const float now = GetGameClock();
  int shownLines;
  {
    std::lock_guard<std::mutex> hold(o.ringLock);
    MessageRing& r = o.ring;
    for (int i = 0; i < r.count; ++i) {
      // The callback runs with ringLock held. The mutex isn't recursive, so drawText must not add
      // a ring line or read the ring through RingLine.
      if (o.services.drawText) o.services.drawText(r.lines[(r.oldest + i) % kRingLines], 0, 8 * i, kTextColor);
    }
    // One expired line leaves per frame.
    if (r.count >= 1 && r.expiry[r.oldest] < now) {
      --r.count;
      r.oldest = (r.oldest + 1) % kRingLines;
    }
    shownLines = r.count;
  }
  CentredText& c = o.centred;
  // The tests run from the latest deadline to the earliest, so one phase applies per frame: ended,
  // steady, or blinking.
  if (c.endTime < now) {
    if (c.shownLine[0]) {
      c.shownLine[0] = 0;
      c.severalLines = 0;
      ++c.changeCounter;
    }
  } else if (c.steadyTime < now) {
    // Blinking may have stopped in its dark half, so the line is put back once for the steady
    // phase.
    if (!c.shownLine[0]) {
      SetShown(c, c.lines[c.currentLine]);
      ++c.changeCounter;
    }
  } else if (c.nextToggle < now) {
    // Stepping from the old deadline, not from now, keeps the blink rhythm independent of frame
    // times. After a long frame the missed toggles are made up one per frame.
    c.nextToggle += kBlinkPeriod;
    ++c.changeCounter;
    if (c.shownLine[0]) {
      c.shownLine[0] = 0;
    } else {
      SetShown(c, c.lines[c.currentLine]);
    }
  }
  if (c.endTime > now && c.nextLineTime < now) {
    // The bound keeps the index inside the array, whatever lineCount is.
    if (c.currentLine < kCentredLines - 1) ++c.currentLine;
    ++c.changeCounter;
    // Cleared on reaching the last line, when no further one follows.
    if (c.currentLine == c.lineCount - 1) c.severalLines = 0;
    c.nextLineTime += c.lineStep;
    SetShown(c, c.lines[c.currentLine]);
  }
  if (o.overlaySwitch) {
    FormatOverlay();
    if (o.services.drawText) o.services.drawText(o.overlayText, 0, IsInputToMenus() ? 0 : 8 * shownLines, kTextColor);
  }
  TraceLeave();
}

void CycleOverlayPage() {
  OverlayState& o = O();
  // With two pages the order is 0, 1, 0; after "fps" it is 0, 1, 2, 3, 0.
  if (++o.page >= o.pageCount) o.page = 0;
}

void RequestStatsLog() {
  FrameStats& fs = GetFrameStats();
  if (!fs.logActive) fs.logRequested = 1;
}

int ExecuteConsoleCommand(const char* line) {
  if (!line) return 0;
  int command = 0;
  for (int i = 0; i < kConsoleCommandCount; ++i) {
    if (StrEqualNoCase(line, kCommandWords[i])) {
      // The number is the word's position plus one. The host test and the switch below rely on it,
      // so reordering kCommandWords means changing both.
      command = i + 1;
      break;
    }
  }
  if (command == 0) return 0;
  OverlayState& o = O();
  // Commands from the third on affect the shared game and need slot 0. A refusal still returns 1,
  // so the typed word isn't passed on as chat.
  if (command >= 3 && OwnSlot() != 0) {
    AddRingLine(command == 4 ? kHostOnlyMovement : kHostOnly);
    return 1;
  }
  switch (command) {
    case 1:
      AddRingLine(kNoticeLines[0]);
      AddRingLine(kNoticeLines[1]);
      break;
    case 2:
      // Takes effect the first time only; repeating "fps" neither hides the extra pages nor jumps
      // back to the frame rate.
      if (o.pageCount == kStartPageCount) {
        o.pageCount = kRaisedPageCount;
        o.page = kFrameRatePage;
      }
      break;
    case 3: Toggle(&o.itemTimerFreeze, 0); break;
    case 4: Toggle(&o.movementFactor, 1); break;
    case 5: Toggle(&o.debugFlag, 2); break;
    case 6:
      if (o.services.storeRespawnPoint) o.services.storeRespawnPoint();
      if (o.services.setGameVariable) o.services.setGameVariable(kRespawnVariable, 1);
      break;
    case 7: StartClosingSequence(); break;
    default: break;
  }
  return 1;
}

int WriteChatMessage(uint8_t out[kChatBufferBytes], int ownSlot, const char* line) {
  std::memset(out, 0, kChatBufferBytes);
  int n = 0;
  while (n < kChatChars && line[n]) ++n;
  const int length = n + 6;
  // The length fills the low nine bits and the kind sits above them. For "hi" the length is 8 and
  // the word 0x6808, stored low byte first as 08 68.
  const uint16_t word1 = static_cast<uint16_t>(length | kChatKind << 9);
  out[2] = static_cast<uint8_t>(word1);
  out[3] = static_cast<uint8_t>(word1 >> 8);
  out[4] = static_cast<uint8_t>(ownSlot);
  // With at most 69 characters the copy ends at byte 73, so byte 74 keeps the zero from the memset
  // as terminator.
  std::memcpy(out + 5, line, n);
  return length;
}

void SendChatLine(const char* line) {
  if (!line || ExecuteConsoleCommand(line)) return;
  uint8_t message[kChatBufferBytes];
  WriteChatMessage(message, OwnSlot(), line);
  const OverlayServices& s = O().services;
  // The whole 75-byte array is handed over, even for a short text; the length in the header word
  // tells how much of it counts.
  if (s.sendUnreliable) s.sendUnreliable(message);
}

bool ItemTimerFreeze() { return O().itemTimerFreeze != 0; }
bool MovementFactorSwitch() { return O().movementFactor != 0; }
bool DebugFlag() { return O().debugFlag != 0; }

int RingLineCount() {
  OverlayState& o = O();
  std::lock_guard<std::mutex> hold(o.ringLock);
  return o.ring.count;
}

std::string RingLine(int i) {
  OverlayState& o = O();
  std::lock_guard<std::mutex> hold(o.ringLock);
  if (i < 0 || i >= o.ring.count) return "";
  // The string is built before the lock is released, so the caller gets a copy that later lines
  // can't change.
  return o.ring.lines[(o.ring.oldest + i) % kRingLines];
}

const char* ConsoleCommandWord(int command) {
  return command >= 1 && command <= kConsoleCommandCount ? kCommandWords[command - 1] : "";
}

int OverlayPage() { return O().page; }
int OverlayPageCount() { return O().pageCount; }
std::string OverlayText() { return O().overlayText; }

void ResetOverlayForTests() {
  OverlayState& o = O();
  {
    std::lock_guard<std::mutex> hold(o.ringLock);
    o.ring = MessageRing{};
  }
  o.centred = CentredText{};
  o.overlaySwitch = 1;
  o.pageCount = kStartPageCount;
  o.page = 0;
  o.overlayText[0] = 0;
  o.itemTimerFreeze = o.movementFactor = o.debugFlag = 0;
  // The callbacks go too, so a test must install its services again after a reset.
  o.services = OverlayServices{};
}

}  // namespace core
