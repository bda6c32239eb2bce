// The engine's whole state: AdvTaskData (the data block of the engine task, zero-filled by the
// platform) and AdvContext inside it, the record every command handler receives.
//
// Every record here is a plain, trivially constructible block: the platform allocates the task
// data zero-filled and the engine never runs constructors on it. Containers that need
// construction live outside (see engine.h). The order of the regions matters only where a region
// is written raw into a file; everything that reaches a file is written field by field.
//
// The script machine (value stack, registers, memories, local and memory stacks, string
// variables, VM, script tables and bit sets, thread, messages, waits, skip state) is one
// AdvScript record from vm_types.h, embedded in the context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kiv_list.h"
#include "kiv_sprite.h"

#include "ostrel/engine/vm_types.h"
#include "ostrel/graphics/layer_types.h"
#include "ostrel/sound/sound_state.h"

// ---------------------------------------------------------------------------------------------
// System block (system.dat offset 2, 816 bytes, int32 fields).

struct AdvSpeakerColor {        // 48 bytes in the file
  int32_t used;
  int32_t textColor;
  int32_t edgeColor;
  int32_t nameLength;
  char name[32];                // not terminated when 32 long
};

struct AdvSystemData {
  int32_t scriptStamp;          // u32 at offset 4 of Script.src
  int32_t allMosaicThumbnail;   // 0
  int32_t windowMode;           // refreshed from KivCheckWindowMode on every write
  int32_t skipUnread;           // 0
  int32_t effectsEnabled;       // 1
  int32_t aspectPosition;       // 1
  int32_t newestSaveSlot;       // -1
  int32_t autoSpeed;            // 50
  int32_t textSpeed;            // 50
  int32_t cursorHideMs;         // 0
  int32_t basePicture;          // -1 = no override (file number of the message window base)
  int32_t windowAlpha;          // -1 = no override
  AdvSpeakerColor speakerColors[16];
};
inline constexpr size_t kAdvSystemDataBytes = 816;
inline constexpr int kAdvSpeakerColorCount = 16;

// ---------------------------------------------------------------------------------------------
// Message window, buttons, backlog, choice (interface subsystem; only what the engine touches).

struct AdvTextWindow {
  uint32_t mode;
  uint32_t waitStart;
  uint32_t waitLimit;
  int32_t interrupt;
  int32_t visible;
  int32_t autoOnce;
  uint16_t boundGroup;          // button group that follows the window (text_set_btn); 0xFFFF none
  int32_t alreadyRead;
  uint8_t reveal[2];            // the two reveal bytes cleared with the click latch
  char voice[64];               // the message's voice name (the voice slots read it)
};

// One script button (32 bytes in the save state, the graphic written as a 0 word).
struct AdvButton {
  struct AdvGraphic* graphic;   // pool index 144 + 128 x group + button; null = empty slot
  uint32_t clickLabel;          // label offsets, 0 = none
  uint32_t hoverLabel;
  uint32_t leaveLabel;
  int32_t unused;               // travels in the save state
  int32_t link;
  int32_t tips;
  uint32_t flags;               // bit 0: disabled for the poll
};

inline constexpr int kAdvButtonGroups = 16;
inline constexpr int kAdvButtonsPerGroup = 128;
inline constexpr int kAdvSystemButtons = 32;

struct AdvButtonGroup {
  int32_t initialised;
  int32_t dragEnded;
  int32_t locked;
  uint32_t lockDuration;        // 0xFFFFFFFF: until unlocked
  uint32_t lockStart;
  int32_t lastClicked;
  int32_t underPointer;
  int32_t pointerLeft;
  struct KivButtonGroup* handle;
  int32_t hovered;              // hovered button + 1, 0 = none
  uint32_t hoverSound;          // script file arguments, 0 = none
  uint32_t clickSound;
  AdvButton buttons[kAdvButtonsPerGroup];
  KivSpriteInfo hoveredInfo;    // the hovered button's info at its hover-on
  // Role slots, -1 = none: 1 skip, 3 auto, 2 voice, 4 name, 8/9 record, 10 second voice.
  int32_t skipButton;
  int32_t autoButton;
  int32_t voiceButton;
  int32_t nameButton;
  int32_t recButton;
  int32_t voice2Button;
  int32_t toggle;
};

struct AdvSystemButton {
  int32_t used;
  int32_t enabled;
  uint32_t keyMask;             // repeat mask: 0 or 0xFFFFFFFF
  int32_t label;
};

// A child button that follows its parent's picture (btn_set_child); not saved.
struct AdvButtonChildLink {
  struct AdvGraphic* child;     // null = no link
  int32_t parentImageNo;
};

struct AdvButtonManager {
  uint32_t deadTimeStart;
  uint32_t deadTimeLength;      // 0 = none
  int32_t runSkip;
  AdvButtonGroup groups[kAdvButtonGroups];
  AdvSystemButton systemButtons[kAdvSystemButtons];
  AdvButtonChildLink childLinks[kAdvButtonGroups][kAdvButtonsPerGroup];  // cleared by the reset
};

inline constexpr int kAdvBacklogEntries = 128;
inline constexpr int kAdvBacklogEntryBytes = 492;

struct AdvHistory {
  int32_t unused;
  int32_t recordingOff;         // nonzero: messages are not recorded (the reset clears it)
  // The open page: one slot per line, from the bottom line up. Nothing of it is saved.
  char lineVoice[kAdvBacklogEntries][32];  // the line entry's voice as the page was built
  struct KivSprite* nameSprites[kAdvBacklogEntries];
  struct KivSprite* textSprites[kAdvBacklogEntries];
  struct KivSprite* iconSprites[kAdvBacklogEntries];
  struct KivSprite* highlight;
  struct KivSprite* faceButtons[kAdvBacklogEntries];
  struct KivSprite* jumpButtons[kAdvBacklogEntries];
  struct KivSprite* separators[kAdvBacklogEntries];
  uint32_t faceSounds[3];       // the face group's hover and click sounds, the given sound
  uint32_t normalColour;
  uint32_t hoverColour;
  int32_t namePos[2];
  int32_t textPos[2];
  int32_t iconPos[2];
  int32_t facePos[2];
  int32_t faceClickLabel;       // label number
  uint32_t faceSound;
  int32_t faceGroup;
  int32_t jumpGroup;
  int32_t jumpClickLabel;       // label numbers
  int32_t jumpHoverLabel;
  int32_t jumpPos[2];
  char jumpPicture[32];
  int32_t jumpLabel;            // arrival label offset run after a history-skip end, 0 = none
  int32_t separatorPos[2];
  char separatorPicture[32];
  int32_t lineGap;
  int32_t pageRect[4];          // left, top, right, bottom
  int32_t pageHeight;
  int32_t scrollMax;
  int32_t position;             // entry on the bottom line
  int32_t iconOn;
  char iconPicture[32];
  int32_t linesOnPage;
  int32_t count;                // 0-128
  int32_t pageOpen;
  // Run-state switches set by the backlog commands (neither saved nor reset).
  int32_t faceOn;
  int32_t faceFlagNew;          // face flag given to new entries
  int32_t snapshotSwitch;       // jump buttons on: AdvHistorySave writes snapshots
  int32_t separatorOn;
  // The backlog ring as the saves carry it (raw 492-byte records, index 0 = newest).
  uint8_t entries[kAdvBacklogEntries][kAdvBacklogEntryBytes];
};

inline constexpr int kAdvSelectItems = 16;
inline constexpr int kAdvSelectTextBytes = 260;

struct AdvSelect {
  // Saved (28 bytes): the item picture, the three colours, the three labels.
  uint32_t picture;             // script file argument
  uint32_t colours[3];          // normal, hover, third (each | 0xFF000000)
  uint32_t hoverLabel;          // label offsets, 0 = none
  uint32_t leaveLabel;
  uint32_t decideLabel;
  // Not saved: a save resumes before the `select`, which rebuilds them.
  int32_t shown;
  int32_t lock;
  int32_t count;
  int32_t cursor;               // -1 = none
  uint32_t stateWord;           // low 16: this frame's item state, high 16: the previous frame's
  struct KivSprite* items[kAdvSelectItems];
  struct KivSprite* texts[kAdvSelectItems];
  uint32_t labels[kAdvSelectItems];
  int32_t cells[kAdvSelectItems];
  uint32_t flags[kAdvSelectItems];   // bit 0 shown, bit 1 can be chosen
  char itemText[kAdvSelectItems][kAdvSelectTextBytes];
};

// ---------------------------------------------------------------------------------------------
// Save state (buffers allocated by the engine start, filled by save and load).

inline constexpr uint32_t kAdvSaveBufferBytes = 0x200000;

struct AdvSaveState {
  int32_t thumbnailMode;        // 1
  int32_t thumbnailWidth;       // screenWidth / 10
  int32_t thumbnailHeight;      // screenHeight / 10
  int32_t thumbnailBytes;       // width * height * 4
  uint8_t* thumbnail;
  int32_t resumePc;
  int32_t captured;
  int32_t lock;
  int32_t snapshotSize;
  uint8_t* saveBuffer;          // kAdvSaveBufferBytes
  uint8_t* snapshot;            // kAdvSaveBufferBytes
  char title[64];
  char text[4096];
  int32_t mosaic;               // save_thumbnail_mosaic_set
  int32_t titleTextId;          // save_set_title: a Text.dat offset
  int32_t textRectWidth;        // save_set_text_rect
  int32_t textRectHeight;
  int16_t fontSize;             // slot-text font (save_set_font_*)
  int16_t fontType;
  int16_t fontEffect;
  int32_t fontColor;
  int32_t fontColor2;
  uint32_t cursor;              // write or read position in saveBuffer
  uint32_t length;              // bytes of the state held in saveBuffer
  int32_t overflow;             // the last capture did not fit: it is never written or restored
  uint32_t snapshotPacked;      // packed bytes in snapshot (snapshotSize: the state's length)
  int32_t historyLoad;          // history_load's state read runs: the music is loaded, not started
};

// ---------------------------------------------------------------------------------------------
// Screen effects (only what the frame touches).

struct AdvEffectState {
  uint32_t flags;               // effect flag word
  uint32_t running;             // 0x1 shake, 0x2 timed sprite, 0x4 snow, 0x8 sakura, 0x10 raster
  struct KivSprite* timedSprite;  // sprite of the timed sprite (flush effect)
  uint32_t timedStart;
  uint32_t timedDuration;
  int32_t rasterState;
};

// Action slots (ostrel/graphics/action.h): 16 slots of 60 lines of 120 entries. Nothing here is
// written raw into a file; the save block writes every field on its own.
inline constexpr int kAdvActionSlots = 16;
inline constexpr int kAdvActionLines = 60;
inline constexpr int kAdvActionEntries = 120;

struct AdvActionEntry {         // 19 words, written only by the append commands
  int32_t w[19];                // 0 target, 1-15 parameters, 16 type, 17 duration, 18 segment
};
static_assert(sizeof(AdvActionEntry) == 76);

struct AdvActionLineState {
  int32_t running;              // the current entry was created and has not ended
  int32_t nextTime;             // ms after startTime at which the current entry ends
  int32_t current;              // running entry, or the next one to start; count when done
};

struct AdvActionLine {
  int32_t count;                // 0-120
  void* handle;                 // object of the running entry (4-byte word 0 in the save)
  AdvActionEntry entries[kAdvActionEntries];
};

struct AdvActionSlot {
  int32_t used;                 // 0 idle, 1 running
  int32_t mode;                 // 1 run, 2 sync, 3 loop
  int32_t passEnded;
  int32_t lineMarker;
  int32_t reserved;
  uint32_t startTime;
  int32_t limit;                // run/sync: ms; loop: passes still to run, -1 endless
  AdvActionLineState lineState[kAdvActionLines];
  AdvActionLine lines[kAdvActionLines];
};

// The segment window {start, end} in thousandths, copied into the entries of types 13, 26, 28.
struct AdvActionSegmentWindow {
  int32_t start;
  int32_t end;
};

struct AdvActionManager {
  int32_t activeSlot;
  int32_t clearReserve[kAdvActionSlots];
  int32_t stopFlags[kAdvActionSlots];
  AdvActionSlot slots[kAdvActionSlots];
  int32_t pushSlot;
  AdvActionSlot* pushCopy;      // heap copy made by action_push
  int32_t syncWaitActive;
  int32_t syncWaitSlot;
  AdvActionSegmentWindow segment;  // {0, 1000} after the reset; action_clear puts it back
};

struct AdvPlayerName {
  void* editWindow;             // the open entry (AdvPlayerNameEdit), null when none
  int32_t length;               // the name's length in bytes
  int32_t entered;              // 1 when the last accepted entry changed the name
  int32_t unused;
  char name[32];                // zero-terminated when shorter than 32 bytes
};

struct AdvGestureTable {
  int32_t label[16];
  int32_t last[4];
};

// ---------------------------------------------------------------------------------------------
// Engine state region: the frame's own bookkeeping.

struct AdvEngineState {
  KivListNode* engineList;      // display-queue entries (tag 1)
  int32_t layerPriorityBase;
  uint32_t keyCancelMask1;
  uint32_t keyCancelMask2;
  uint32_t latchedPushKeys;     // OR of every frame's pushed keys
  int32_t historyPoint[3];      // return pc (not saved), last history id, one more saved word
  int32_t loadedMarker509;
  int32_t loadedMarker511;
  int32_t backlogJump;
  int32_t queueRunState;
  uint8_t runRecordMode;        // run_stack(1): run requests are recorded
  int32_t runRequest;           // recorded request: 0 none, 1 run, 2 run_no_wait
  int32_t runEffect;            // the recorded run's effect, time and skippable flag
  int32_t runTime;
  int32_t runSkippable;
  int32_t graphicLoaded;        // graphic.dat present (at least 2,056 bytes)
  uint8_t* graphicData;         // graphic.dat, zero-terminated
  uint32_t graphicSize;
  uint8_t* codeBlock;           // Script.src as read
  uint8_t* tableBlocks[4];      // File, Text, Mem, Point as read
  int32_t engineReady;          // AdvEngineInit succeeded
  int32_t systemReady;          // system data read or created: it may be written back
  int32_t direct3D;             // Kiv3DIs at engine start
};

// The waits of commands that run again each frame until they are done. A wait belongs to the
// command at `pc` (the position after it): a run from anywhere else is a first run, so a script
// that left a wait early never makes the next one read the old target. The game reset clears it.
struct AdvCommandWaits {
  struct AdvGraphic* movie;     // msp_wait: the layer's graphic waited for, null = none
  struct KivSprite* movieSprite;  // its movie sprite then; a graphic that no longer holds it is gone
  uint32_t moviePc;
  int32_t fxWaiting;            // fx_effect_wait: 1 while it waits for fxLayer's effect
  int32_t fxLayer;
  uint32_t fxPc;
};

// Raw pixel memory (sp_lock_memory): what each layer's lock took. The game reset clears it.
struct AdvPixelLock {
  struct KivSprite* sprite;     // the layer's sprite when it was locked; null = not locked
  int32_t pitch;
  int32_t height;
};
struct AdvPixelMemory {
  AdvPixelLock locks[128];
};

// ---------------------------------------------------------------------------------------------
// The context.

struct AdvTaskData;

struct AdvContext {
  AdvTaskData* task;            // the task data holding this context (set by the first frame)
  struct KivRenderList* renderList;  // from KivRenderInit, made the active list
  AdvTextWindow textWindow;
  AdvSaveState save;
  AdvButtonManager buttons;
  AdvHistory history;
  AdvSoundState sound;
  AdvSelect select;
  AdvLayer layers[128];
  AdvFaceSlot faces[8];
  AdvPixelMemory pixelMemory;
  AdvScript script;             // the script machine and all its regions
  void* debugCells[5];          // user memory, temp memory, system memory, frame base, lsp
  void* soundDebugCells[3];     // sound effects, music, background voices
  void* dataFileList;
  AdvEngineState engine;
  AdvEffectState effects;
  AdvFxState fx;                // screen effects and layer fx records (layer_types.h)
  AdvActionManager actions;
  AdvPlayerName playerName;
  int32_t movieRun[3];
  AdvGestureTable gestures;
  AdvCommandWaits waits;
};

// The access list: names that File.dat does not list, plus the two mark sets.
struct AdvAccessRecord {        // 33 bytes in access.dat
  char name[32];                // zero-padded, not terminated when 32 long
  uint8_t state;
};

// The read-text and seen-file bit sets live in the script record (AdvScript::bits).
struct AdvAccessList {
  KivListNode* list;            // AdvAccessRecord blocks, tag 0, newest first
};

struct AdvTaskData {
  AdvSystemData system;
  int32_t voiceCheck;
  AdvContext context;
  AdvAccessList access;
};

static_assert(sizeof(AdvSystemData) == kAdvSystemDataBytes);
static_assert(std::is_trivially_default_constructible_v<AdvTaskData>);
static_assert(std::is_trivially_copyable_v<AdvTaskData>);

// The task data of the running engine (the default data task), or null before the engine task
// exists. Any thread.
AdvTaskData* AdvGetTaskData();
// Makes `data` the engine's task data (tests pass their own zero-filled block).
void AdvSetTaskData(AdvTaskData* data);
