// The save state: the capture of the whole game into the 2 MB save buffer, its restore, the
// in-memory snapshot (slot 1000) with its run-length packing, the slot files and the backlog
// snapshots.
//
// The buffer's layout is also the file format of save%03d.dat, continue.dat and hist%08x.dat:
//
//   0      lock word (0 when captured; save_lock rewrites it in the file)
//   4      title text id
//   8      save text, 4,096 bytes, zero-terminated
//   4,104  mosaic flag
//   4,108  resume pc
//   4,112  load-after label (a label offset, -1 none)
//   4,116  thumbnail width W, height H, byte count T = W x H x 4, screen-thumbnail flag
//   4,132  thumbnail pixels (T bytes, rows top first)
//   4,132 + T  user memory, then the other blocks of the table in their order, without gaps.
//
// All of it runs on the game thread (or the work thread inside the render lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ostrel/engine/context.h"
#include "ostrel/engine/save_io.h"

inline constexpr uint32_t kAdvSaveOffTitle = 4;
inline constexpr uint32_t kAdvSaveOffText = 8;
inline constexpr uint32_t kAdvSaveTextBytes = 4096;
inline constexpr uint32_t kAdvSaveOffMosaic = 4104;
inline constexpr uint32_t kAdvSaveOffResumePc = 4108;
inline constexpr uint32_t kAdvSaveOffLoadAfter = 4112;
inline constexpr uint32_t kAdvSaveOffThumbWidth = 4116;
inline constexpr uint32_t kAdvSaveOffThumbHeight = 4120;
inline constexpr uint32_t kAdvSaveOffThumbBytes = 4124;
inline constexpr uint32_t kAdvSaveOffScreenThumb = 4128;
inline constexpr uint32_t kAdvSaveOffThumbPixels = 4132;
inline constexpr int32_t kAdvThumbnailMaxSide = 8192;
inline constexpr int32_t kAdvMosaicLevel = 6;
inline constexpr int32_t kAdvSnapshotSlot = 1000;
// The script machine's block: the memory stack, the string variables, six engine words (the
// layer priority base, the key-cancel mask, the two history-point words, words 509 and 511),
// the value stack, the local stack. The history-point word and words 509 and 511 lie at
// kAdvSaveScriptHistoryWordsAt, +8 and +12 from the block's start.
inline constexpr size_t kAdvSaveScriptHistoryWordsAt =
    4 + sizeof(AdvMemoryStack::frames) + 4 + sizeof(AdvStringVariables::text) + 8;
inline constexpr size_t kAdvSaveScriptBlockBytes =
    kAdvSaveScriptHistoryWordsAt + 4 * 4 + 4 + sizeof(AdvValueStack::slots) + 2 * 4 + sizeof(AdvLocalStack::slots);

// ---- capture and restore ---------------------------------------------------------------

// One block of the state: its capture and its restore (ostrel/engine/save_io.h). The capture
// and the restore walk the table of blocks in its order, which is the file's: the header (with
// the thumbnail pixels and user memory), the script machine's memories and stacks, the player
// name, the button groups, the choice settings, the script thread, the layers, the screen
// effects, the layer fx records, the music, the sound effects, the voices, the backlog, the
// message window, the action slots and last the return entries.
struct AdvSaveBlock {
  const char* name;
  bool (*capture)(AdvContext* ctx, AdvSaveWriter& w);
  bool (*restore)(AdvContext* ctx, AdvSaveReader& r);
};
std::span<const AdvSaveBlock> AdvSaveBlocksForTests();
// A restore given no context reads its block through and checks what it can without a game
// (sizes, counts, strings, the block's own structure), taking nothing; the blocks from the
// header to the backlog do so. This finds a block in a state image: `at` is then a reader of
// the image placed at the block's start. False when the image is damaged before it (such an
// image can never be loaded) or the block has no such name.
bool AdvSaveStateFindBlock(const uint8_t* data, size_t length, const char* block, AdvSaveReader* at);

// The capture: the thumbnail (unless skipping or the screen-thumbnail flag is off), then the
// whole state from the cursor. Returns 1; 0 when the state did not fit ("save buffer over" once):
// the capture is then marked overflowed, and neither saved nor restored.
int AdvSaveStateWrite(AdvContext* ctx);
// The automatic capture: unless the save point is locked, resume pc = pc, cursor 0, capture.
void AdvSaveStateCapture(AdvContext* ctx);
// Whether thumbnails are made as mosaics: the save state's own flag or the system data's setting
// for every thumbnail.
bool AdvThumbnailIsMosaic(const AdvContext* ctx);
// The restore of `length` bytes of a state into a context just reset: every count, index,
// string and pc is checked; the first fault stops it and returns 0 (the caller logs it).
// Words 509 and 511 go to the engine's markers. Last, pc = the resume pc.
int AdvSaveStateRead(AdvContext* ctx, const uint8_t* data, size_t length);
// A whole load: header checks, game reset, restore. A refused state logs "load error" and the
// game is put back as it was (its capture restored). Returns 1 when the state was loaded; the
// bytes are then the state held in the save buffer (its length, cursor at its end).
int AdvSaveStateLoad(AdvContext* ctx, const uint8_t* data, size_t length);
// Back to the captured state: load it, captured = 1, 100 ms input dead time, then the load-after
// label runs as a call (return entry {pc, kind 0}) or, when -1, the yield flag is set. Returns 1
// when restored.
int AdvSaveStateRestore(AdvContext* ctx);
// The full-screen black cover on layer 65 (a previous cover released first), shown at once by an
// immediate run of the display queue.
inline constexpr int32_t kAdvCoverLayer = 65;
void AdvShowBlackCover(AdvContext* ctx);
// The load-after label (an offset from the label origin) run as a call: a return entry {pc,
// kind 0} and the jump; -1 (or a label outside the code) sets the yield flag instead.
void AdvSaveEnterLabel(AdvScript* s, int32_t labelOffset);
// 100 ms of input dead time from now.
void AdvSaveDeadTime(AdvContext* ctx);

// ---- the snapshot ----------------------------------------------------------------------

// Packs `length` bytes (read as words, the last one padded with zeros) into `out`: a flag byte
// before every eight groups, each group a literal word and, with its flag bit set, a count byte
// of 1-255 equal words that follow. Returns the packed size, or 0 when it would pass `capacity`.
size_t AdvSavePack(const uint8_t* src, size_t length, uint8_t* out, size_t capacity);
// Unpacks `packed` bytes into exactly `length` bytes of `out`. False (out partly written) when
// the packed bytes end early, hold more, or would pass `length`.
bool AdvSaveUnpack(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t length);
// Packs the captured state into the snapshot. Returns 1, or 0 (no snapshot) when nothing is
// captured or it does not fit in the snapshot block.
int AdvSaveStatePack(AdvContext* ctx);

// ---- files -----------------------------------------------------------------------------

// "<saveFolder>\save%03d.dat" for 0-999, "<saveFolder>\continue.dat" for -1, else empty.
// A file of the save folder by its name (the folder and the name joined by "/").
std::string AdvSaveFolderPath(const std::string& name);
std::string AdvSaveSlotPath(int32_t slot);
std::string AdvSaveTempPath();
std::string AdvHistoryPath(uint32_t id);
// True when the backlog snapshot of an id (-1: none) is in the save folder.
bool AdvHistorySnapshotExists(int32_t id);

// The files of the save folder that hold a state, found as the engine finds its files (without
// regard to ASCII letter case): the slots save000.dat-save999.dat, continue.dat, the swap's
// save_tmp.dat and the save_tmp_kept000.dat-save_tmp_kept999.dat it keeps aside, and the
// backlog snapshots hist%08x.dat. The one listing of saves: the slot commands and the snapshot
// clean-up both use it.
enum class AdvSaveFileKind { kSlot, kContinue, kSwapTemp, kSwapKept, kSnapshot };
struct AdvSaveFolderFile {
  AdvSaveFileKind kind;
  int32_t number;    // the slot (0-999; -1 for continue.dat), the kept file's number, the snapshot id
  std::string path;  // the file's system path as the folder names it
};
// The kind and number a file name stands for; false for any other name.
bool AdvSaveFileName(const std::string& name, AdvSaveFileKind* kind, int32_t* number);
// The state files of the save folder in name order; false when the folder cannot be listed.
bool AdvSaveFolderList(std::vector<AdvSaveFolderFile>* out);
// Writes the captured state to the file, atomically (a temporary file renamed over the old one;
// with `sync` flushed to disk first): the current thumbnail pixels (when the size still matches)
// and save text go into the buffer first. A failure keeps the old file, logs "save error [%s]",
// shows the disk message when the write itself failed, and returns 0.
int AdvSaveFileWrite(AdvContext* ctx, const std::string& path, bool sync = true);
// Reads a whole save file (at most 2 MB). Returns 1, or 0 after "load error [%s]".
int AdvSaveFileRead(AdvContext* ctx, const std::string& path, std::vector<uint8_t>* out);
// The swap of two slot files (move_file; a = -1 moves b into continue.dat, never replacing it).
// Returns 1 when every rename was made. A failing step puts every file back (0, moved false); a
// missing file is an empty slot that the other file moves into (0, moved true).
int AdvSaveSlotMove(AdvScript* s, int32_t a, int32_t b, bool* moved);
// At start: a save_tmp.dat that a crash left between the steps of a swap goes back into its slot
// (by the swap's note), or is kept aside as save_tmp_kept%03d.dat; it is never removed.
void AdvSaveSlotMoveRecover(AdvScript* s);
// The backlog snapshot: with the snapshot switch on, word 511 + 1 becomes the id (also word 509
// and the last-history-id word) and the captured state is written to hist%08x.dat, unsynced.
void AdvHistorySave(AdvContext* ctx);

// The backlog snapshot ids a state image refers to (its back-log entries, its history-point
// word, words 509 and 511) added to `ids`, read from the image's blocks in their order (one
// pass); an image damaged before its backlog refers to none.
void AdvHistoryIdsOfState(const uint8_t* data, size_t length, std::set<int32_t>* ids);
// Removes the backlog snapshot files that no back-log entry (live, captured, in the snapshot or
// in a save file) and no history word refers to. Run at start and after every 128th snapshot;
// a save file that cannot be read keeps them all; nothing is removed by a game that shares its
// save folder with another one (AdvBootSettings::saveFolderShared).
void AdvHistoryFilesTidy(AdvContext* ctx);

// The header of a state image: W, H and T agree, the pixels and user memory lie inside.
bool AdvSaveHeaderValid(const uint8_t* data, size_t length, uint32_t* thumbBytes);
// The bytes a state takes after its thumbnail pixels at the least (user memory and every block
// with nothing in it: no layer, sound, back-log entry or return entry).
inline constexpr uint32_t kAdvSaveLeastStateBytes = 138608;
// A state image a load can take as far as it can be told without loading it: a valid header
// and at least the least state after the thumbnail (a file cut short or of other bytes is not).
bool AdvSaveImageLoadable(const uint8_t* data, size_t length);

// Tests: replaces the atomic writer (null: the real one). The writer returns false with errno
// set on failure.
using AdvSaveWriteFn = bool (*)(const std::string& path, const void* data, size_t size, bool sync);
void AdvSetSaveWriterForTests(AdvSaveWriteFn fn);
