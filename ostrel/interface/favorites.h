// Favourite voices: message lines the player marked (speaker, tag-free text, voice, a small
// script flag), kept for a gallery that lists them and plays their voices again, and a general
// table of 4,096 integers the scripts fill with indexes (the gallery and the tips list).
//
// All of it is process-wide: zero at start, untouched by resets, loads and exit, never saved
// with a game. The list lives on disk in one text file whose path the script sets, read and
// written only on command. Lines are "%06d,%1d,\"name\",\"voice\",\"text\"\r\n" (number, flag,
// then the three texts in that order, Shift-JIS, no escaping), one per live record in slot order.
//
// The file is outside input: every field is copied bounded by its record width, a broken line is
// logged and skipped (reading goes on at the next line), and nothing is read past the data. The
// file is replaced atomically, so a failed write leaves the previous list.
//
// Game thread only; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ostrel/engine/vm_types.h"

inline constexpr int kAdvFavouriteSlots = 1024;
inline constexpr int kAdvFavouriteMemoryCells = 4096;
inline constexpr size_t kAdvFavouriteNameBytes = 255;
inline constexpr size_t kAdvFavouriteTextBytes = 255;
inline constexpr size_t kAdvFavouriteVoiceBytes = 128;
// The largest list file read: 1,024 lines of the widest records, with room to spare.
inline constexpr uint64_t kAdvFavouriteFileMax = 4u << 20;

struct AdvFavouriteRecord {
  int32_t number;  // -1: deleted
  char name[kAdvFavouriteNameBytes];
  char text[kAdvFavouriteTextBytes];
  char voice[kAdvFavouriteVoiceBytes];  // after favaddex: "VOICE|NAME1|NAME2..."
  int8_t flag;
};

struct AdvFavouriteStore {
  int32_t count;  // slots in use, deleted ones included
  AdvFavouriteRecord records[kAdvFavouriteSlots];
  char path[4096];  // empty: no list file
};

AdvFavouriteStore& AdvFavouritesForTests();
// The capacity limit (0 until favsetmax).
int32_t& AdvFavouriteLimitForTests();
// The script's index table (favsetmem / favgetmem, sorted in parts by tips_list_sort).
int32_t* AdvFavouriteMemory();

// Empties the store, its path, the limit and the index table (tests).
void AdvFavouriteResetStaticsForTests();

// Adds a record in the next slot. -1 (nothing changed) when the store is full or at its limit.
// A negative number takes the next free one (largest number + 1; 0 in an empty store). Tags
// ("<" through ">") are dropped from the first 255 bytes of the text; name and text are cut at
// 254 bytes, voice at 127. A double quote in a field becomes a single one and a line break a
// space, so that the list file holds the record. Returns the record's number.
int32_t AdvFavouriteAdd(int32_t number, const char* name, const char* voice, const char* text);

// Parses list-file bytes into the store (count reset first; at most 1,024 records). A line whose
// fields hold double quotes is still read (see quotedLines). Broken lines are reported through `bad` (line number, 1-based) when given, and skipped. Returns the records
// read.
struct AdvFavouriteParseReport {
  int badLines = 0;
  int firstBadLine = 0;
  int cutFields = 0;
  int quotedLines = 0;  // lines whose fields held a double quote, read all the same
};
int32_t AdvFavouriteParse(const uint8_t* data, size_t size, AdvFavouriteParseReport* report = nullptr);
// The list file's bytes for the store's live records.
std::string AdvFavouriteFormat();

// Reads the list file at the store's path: the records read, or -1 when there is no path or the
// file cannot be read (the store is then unchanged). Broken lines are logged through `s` (may be
// null).
int32_t AdvFavouriteRead(AdvScript* s);
// Writes the list file atomically; false when there is no path or writing failed.
bool AdvFavouriteWrite();

// The voice followed by "|" and each name of its ".mix" voice set, upper-cased, as long as the
// whole fits 127 bytes. A voice holding "|" already, or whose set does not open, is returned as
// it is.
std::string AdvFavouriteMixNames(const char* voice);

// Adds the name, voice and text of back-log entry `index` (0 = newest) as a favourite (next free
// number), reading the list file first and writing it after when a path is set. Returns 1; 0
// when the store is full (then the back-log's warning sound, the one history_set_face_button
// loads, plays once, the refusal is logged and a message box shown) or when the ring holds no
// entry `index` (logged).
int AdvFavouriteAddFromHistory(AdvContext* ctx, int32_t index);
