// The tips dictionary: terms read from a CSV file of the game (four fields per record, the second
// the term's reading in kana), the syllabary row each reading starts in, two access flags per
// record kept in a flags file of their own, look-ups, and sorts by reading.
//
// Process-wide, from program start to exit; only tips_csv_read replaces it. Records are held in
// place and reached through an order of indexes: the sorts exchange indexes, never records.
//
// Game thread only; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel/engine/vm_types.h"

// The largest dictionary file read.
inline constexpr uint32_t kAdvTipsCsvMax = 8u << 20;
// Records the flags file holds in its usual size (two bytes each); a larger dictionary writes a
// longer file.
inline constexpr int kAdvTipsFlagRecords = 4096;

struct AdvTipsCsvRecord {
  int32_t id = 0;          // position in the file, kept by the sorts
  std::string str[4];      // term, reading, and two more fields
  int32_t row = 0;         // syllabary row 0-9 of the reading, -1 when none
  int8_t flag1 = 0;
  int8_t flag2 = 0;
  std::vector<uint16_t> key;  // the reading as character codes (sort key)
};

struct AdvTipsDictionary {
  std::vector<AdvTipsCsvRecord> records;  // in file order
  std::vector<int32_t> order;             // index i of the dictionary is records[order[i]]
  std::string flagsPath;

  int32_t Count() const { return int32_t(order.size()); }
  AdvTipsCsvRecord& At(int32_t i) { return records[size_t(order[size_t(i)])]; }
  const AdvTipsCsvRecord& At(int32_t i) const { return records[size_t(order[size_t(i)])]; }
};

AdvTipsDictionary& AdvTips();
void AdvTipsResetStaticsForTests();

// Reads the CSV bytes into records (four fields each; an incomplete last record is dropped).
void AdvTipsParse(const uint8_t* data, size_t size, std::vector<AdvTipsCsvRecord>* out);
// One field from `pos`; false when no data remains after it.
bool AdvTipsReadField(const uint8_t* data, size_t size, size_t* pos, std::string* field);

// The syllabary row of a reading's first character (0-9), or -1.
int32_t AdvTipsRow(const std::string& reading);
// Shift-JIS character order: <0, 0, >0.
int AdvTipsCompareForTests(const std::string& a, const std::string& b);
// The reading as character codes.
std::vector<uint16_t> AdvTipsKey(const std::string& reading);

// Applies flags-file bytes to the records in their current order (missing bytes give 0).
void AdvTipsApplyFlags(const uint8_t* data, size_t size);
// The flags file's bytes for the current order.
std::string AdvTipsFlagBytes();

// Sorts the dictionary by reading into the order of the exchange loop "for each i, for each
// j != i: when reading i < reading j, exchange i and j" (which is not stable: records of equal
// readings come out in an order of their own), in O(n log n).
void AdvTipsSort();
// Reorders `items` as that exchange loop does, comparing rank[item] (equal ranks compare equal).
void AdvTipsExchangeOrder(std::vector<int32_t>* items, const std::vector<uint32_t>& rank);
// Sorts entries start..end of the index table by the readings of the records they name. Returns
// false (after the message, when `s` is given) when an entry is no record index.
bool AdvTipsListSortRange(AdvScript* s, int32_t* table, int32_t start, int32_t end);
// tips_list_sort over the index table.
void AdvTipsListSort(AdvScript* s, int32_t* table);
