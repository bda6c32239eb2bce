// The backlog: the last 128 messages of the message window (speaker, text, voice, script
// position, snapshot id), newest first, and the page that shows them stacked upward from the
// bottom of a page rectangle, with voice replay, face and jump-back buttons and separators.
//
// The ring, its count and the recording switch live in AdvContext::history and travel with the
// save state (count and the raw ring); the page and its settings live there too and are never
// saved. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ostrel/engine/context.h"
#include "ostrel/engine/save_io.h"

// Field offsets and sizes of one 492-byte ring entry.
inline constexpr size_t kAdvHistoryNameAt = 0, kAdvHistoryNameBytes = 64;
inline constexpr size_t kAdvHistoryTextAt = 64, kAdvHistoryTextBytes = 384;
inline constexpr size_t kAdvHistoryVoiceAt = 448, kAdvHistoryVoiceBytes = 32;
inline constexpr size_t kAdvHistoryPcAt = 480, kAdvHistoryIdAt = 484, kAdvHistoryFaceAt = 488;

// The kinds of AdvHistoryAdd.
enum AdvHistoryKind : int {
  kAdvHistoryName = 1,         // entry 0's name (null: the no-name mark)
  kAdvHistoryText = 2,         // entry 0's text
  kAdvHistoryVoice = 3,        // entry 0's voice
  kAdvHistoryNew = 4,          // a new entry 0 (the oldest of 128 drops out)
  kAdvHistoryClose = 5,        // script position = last pc, snapshot id when jump buttons are on
  kAdvHistoryCloseResume = 6,  // script position = the resume position, snapshot id always
};

// Ends a string cut at `length` bytes without half a double-byte character (lead bytes
// 0x80-0x9F and 0xE0-0xEF, trail bytes 0x40-0x7E and 0x80-0xFC): a NUL goes where the pair
// that cannot be completed begins.
void AdvSjisCut(char* str, size_t length);

// Changes the ring (nothing while recording is off).
void AdvHistoryAdd(AdvContext* ctx, const char* str, int kind);
// The whole record of one message (kinds 4, 1, 2, 3 and then 5); a null or empty name gives
// the no-name mark, a null or empty voice none.
void AdvHistoryRecordMessage(AdvContext* ctx, const char* name, const char* text, const char* voice);

// Reading an entry (0 = newest, 0-127). The strings are bounded by their fields even when a
// loaded save left them unterminated.
struct AdvHistoryEntryView {
  char name[kAdvHistoryNameBytes + 1];   // "" for the no-name mark
  char text[kAdvHistoryTextBytes + 1];
  char voice[kAdvHistoryVoiceBytes + 1];
  int32_t pc;
  int32_t snapshotId;
  int32_t faceFlag;
  bool named;
};
bool AdvHistoryEntryGet(const AdvContext* ctx, int32_t index, AdvHistoryEntryView* out);

// The face button picture of a voice: "IC" and the voice's third and fourth characters when the
// third is a digit, else "IC99"; 0 (and out empty) when the voice does not begin with "VO"
// (either case).
int AdvHistoryFaceButtonName(const char* voice, char out[8]);

// The page: opening (measure, build at 0, the highlight bar), building at a position (1, or 0
// with an empty page for a position outside 0-count), the per-frame hover and replay step and
// closing. Without an open page the update does nothing.
void AdvHistoryOpen(AdvContext* ctx);
int AdvHistoryBuildPage(AdvContext* ctx, int32_t position);
void AdvHistoryUpdate(AdvContext* ctx);
void AdvHistoryClose(AdvContext* ctx);
// Deletes one page button of a group, or all 128 for button -1, as btn_release does.
void AdvHistoryDeleteButtons(AdvContext* ctx, int32_t group, int32_t button);

// Ring zero-filled, count 0, recording on (the game reset and history_clear).
void AdvHistoryReset(AdvContext* ctx);

// The backlog block of the save state (the count and the 128 entries, 62,980 bytes;
// ostrel/engine/save_io.h).
bool AdvHistoryBlockCapture(AdvContext* ctx, AdvSaveWriter& w);
bool AdvHistoryBlockRestore(AdvContext* ctx, AdvSaveReader& r);
