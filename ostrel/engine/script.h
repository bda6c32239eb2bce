// The script image's tables: scrambling, argument decoders, the file-name
// table search and the read-text / seen-file bit sets.
//
// All routines check every offset and index against the table or set size;
// out-of-range values give empty results and never touch memory outside.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ostrel/engine/vm_types.h"

// Unscrambles / scrambles `length` bytes in place, word by word (the length
// is rounded down to a multiple of 4; 1-3 tail bytes stay as they are).
void AdvDataUnscramble(uint8_t* data, size_t length);
void AdvDataScramble(uint8_t* data, size_t length);

// Decodes a text argument into buffer[0..length): a 32-bit text id, then a
// zero-terminated Shift-JIS string from byte 4. A string variable gives id 0
// and its text; "none" and out-of-range offsets give zeros. The buffer is
// always zero-filled past the text and terminated (length >= 5 expected).
void AdvGetArgText(AdvScript* s, uint8_t* buffer, uint32_t argument, size_t length);
// Convenience: the text part of a text argument (points into buffer + 4).
const char* AdvGetArgTextString(AdvScript* s, uint8_t* buffer, uint32_t argument, size_t length);

// Decodes a file argument into a 32-byte upper-cased name (no terminator when
// all 32 bytes are used). With `mark`, the File.dat record is marked seen, or
// a name File.dat lacks is added to the access list.
void AdvGetArgFileName(AdvScript* s, char name[32], uint32_t argument, int mark);

// Record index of a 32-byte name in File.dat (binary search), or -1.
int32_t AdvFileListFind(const AdvScript* s, const char name[32]);
// Number of 32-byte records in File.dat.
uint32_t AdvFileListCount(const AdvScript* s);

int AdvIsTextRead(const AdvScript* s, uint32_t id);
void AdvSetTextRead(AdvScript* s, uint32_t id);
void AdvMarkFileSeen(AdvScript* s, uint32_t index);
void AdvClearFileSeen(AdvScript* s, uint32_t index);
// The 2-bit entry of a record (bit 0 seen, bit 1 newly seen); 0 out of range.
int AdvFileSeenBits(const AdvScript* s, uint32_t index);
void AdvEntryFileAdd(AdvScript* s, const char name[32]);

// The header entry count of a table (0 when shorter than the header).
uint32_t AdvTableCount(const uint8_t* data, uint32_t size);
