// Voice sets (.mix): up to eight 32-byte records, each the name (without extension) of the
// voice file for voice slot i, NUL-terminated, at most 31 characters. No header, no count.
//
// The one reader of the format for voices, the voice-load job and the favourite voices. Every
// length is checked: nothing past the file or archive entry is read, a record without a NUL is
// cut at 31 bytes and upper-casing never steps over a terminator. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct AdvMixSet {
  int records = 0;              // records taken (a short last one counts)
  char names[8][33] = {};       // upper-cased, terminated
  bool whole[8] = {};           // a whole 32-byte record came: the slot's file is tried
};

// Reads the records from the entry's bytes (size = the entry's size).
void AdvMixParse(const uint8_t* data, size_t size, AdvMixSet* out);

// Opens "<voiceName>.mix" through the file lookup and reads it. False when it does not open.
bool AdvMixRead(const char* voiceName, AdvMixSet* out);
