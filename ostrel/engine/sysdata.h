// System data: system.dat (the system block, the sound settings, system memory and the read-text
// and seen-file bit sets) and access.dat (scrambled 33-byte records of file names that File.dat
// does not list), both in the save folder and both written atomically.
//
// Game thread during the engine's first frame and on save_system_data; main thread inside the
// engine's end procedure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/engine/context.h"

inline constexpr uint32_t kAdvSystemFileHeader = 2;
inline constexpr uint32_t kAdvSystemFixedBytes = 2 + 816 + 2952 + 4096;  // 7,866
inline constexpr uint32_t kAdvBitSetCap = 16u << 20;                     // per bit set
inline constexpr uint32_t kAdvMaxTexts = 200000;
inline constexpr uint32_t kAdvMaxFiles = 65535;
inline constexpr size_t kAdvAccessRecordBytes = 33;

// The defaults of the system block (the rest zero; the stamp left 0).
void AdvSystemDataDefaults(AdvSystemData* d);

// The file image of system.dat for the task data (window mode taken as given).
std::vector<uint8_t> AdvSystemDataImage(const AdvTaskData& td);

// Parses a system.dat image into the task data. Bit sets are allocated (KivMemoryAlloc, zeroed)
// with max(stored size, needed size) bytes, where needed = textCount / 8 + 1 and
// fileCount / 4 + 1. False, leaving the task data unchanged, when the image is short, a stored
// size exceeds kAdvBitSetCap or the remaining bytes, or an allocation fails (*error then holds
// the log line).
bool AdvSystemDataParse(const std::vector<uint8_t>& image, uint32_t textCount, uint32_t fileCount,
                        AdvTaskData* td, std::string* error);

// First frame: reads system.dat of the save folder and applies it (effects, window mode, cursor
// hide time); on any failure logs it, keeps a damaged file as "system.dat.damaged" and runs
// AdvSystemDataCreate. Returns 1 when system data is in place, 0 when even the defaults failed.
int AdvSystemDataRead(AdvTaskData* td);
// Defaults, sound settings reset, the script stamp and the bit-set sizes from Script.src,
// Text.dat and File.dat, then AdvSystemDataWrite. Returns 1, or 0 after an error-log line.
int AdvSystemDataCreate(AdvTaskData* td);
// Writes system.dat (window mode refreshed from KivCheckWindowMode). Returns 1, or 0 when the
// file cannot be written (logged).
int AdvSystemDataWrite(AdvTaskData* td);

// The access list.
// Creates the list and fills it from access.dat (whole 33-byte records only).
void AdvAccessDataRead(AdvTaskData* td);
// Writes access.dat from the list (scrambled over 33 x count rounded down to 4 bytes).
int AdvAccessDataWrite(AdvTaskData* td);
// The record whose name equals `name` exactly (at most 32 bytes compared), or null.
AdvAccessRecord* AdvEntryListFind(AdvTaskData* td, std::string_view name);
// Adds a record at the front; refuses names longer than 32 bytes (0). 1 on success.
int AdvEntryListAdd(AdvTaskData* td, std::string_view name, uint8_t state);
// Pops and frees every record and releases the list.
void AdvEntryListFree(AdvTaskData* td);
// Frees the two bit sets.
void AdvBitSetsFree(AdvTaskData* td);

// The access.dat image of a list of records in list order.
std::vector<uint8_t> AdvAccessImage(const std::vector<AdvAccessRecord>& records);
// Unscrambles an access.dat image into records (whole 33-byte records only).
std::vector<AdvAccessRecord> AdvAccessParse(std::vector<uint8_t> image);

// Text.dat and File.dat entry counts from their headers (offset 12); false when unreadable.
bool AdvTableHeaderCount(const char* name, uint32_t* count);
