// The tips dictionary and its commands of group 0x12.
#include "ostrel/engine/handlers.h"
#include "ostrel/interface/tips_dict.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/engine/engine_io.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/interface/favorites.h"
#include "platform/sjis.h"

namespace {

// Process-wide, one engine per process: the dictionary is read from the game's tips file by
// tips_csv_read and kept across game resets (a load does not read the file again); its records
// are strings and vectors, which the zero-filled plain context cannot hold.
AdvTipsDictionary gTips;

// Entries of the index table at and above this are group separators.
constexpr int32_t kSeparator = 10000;

// The six syllabary tables (hiragana, voiced, small and half-voiced; the same in katakana), ten
// rows of five characters each (the last row has four), in Shift-JIS.
const char* const kTablesUtf8[6] = {
    UTF8("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもや　ゆ　よらりるれろわゐゑを"),
    UTF8("　　　　　がぎぐげござじずぜぞだぢづでど　　　　　ばびぶべぼ　　　　　　　　　　　　　　　　　　ん"),
    UTF8("ぁぃぅぇぉ　　　　　　　　　　　　　　　　　　　　ぱぴぷぺぽ　　　　　ゃ　ゅ　ょ　　　　　ゎ　　ん"),
    UTF8("アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤ　ユ　ヨラリルレロワヰヱヲ"),
    UTF8("　　ヴ　　ガギグゲゴザジズゼゾダヂヅデド　　　　　バビブベボ　　　　　　　　　　　　　　　　　　ン"),
    UTF8("ァィゥェォ　　　　　　　　　　　　　　　　　　　　パピプペポ　　　　　ャ　ュ　ョ　　　　　ヮ　　ン"),
};

const std::vector<std::string>& Tables() {
  static const std::vector<std::string> tables = [] {
    std::vector<std::string> t(6);
    for (int k = 0; k < 6; k++) plat::sjis::FromUtf8(kTablesUtf8[k], &t[size_t(k)]);
    return t;
  }();
  return tables;
}

bool KeyLess(const AdvTipsCsvRecord& a, const AdvTipsCsvRecord& b) {
  return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end());
}

// The file argument's name (at most 32 bytes) for messages and the lookup.
std::string FileName(const char name[32]) { return std::string(name, strnlen(name, 32)); }

}  // namespace

AdvTipsDictionary& AdvTips() { return gTips; }

void AdvTipsResetStaticsForTests() { gTips = AdvTipsDictionary{}; }

bool AdvTipsReadField(const uint8_t* d, size_t n, size_t* pos, std::string* field) {
  size_t p = *pos;
  field->clear();
  bool started = false;
  if (p < n && d[p] == ',') {
    p++;  // an empty field
  } else {
    while (p < n && d[p] != '\r') {
      uint8_t c = d[p];
      if (c == '/' && p + 1 < n && d[p + 1] == '/') {
        // A comment: through its LF, then one CR and one LF; the byte after it belongs to this
        // field whatever it is.
        while (p < n && d[p] != '\n') p++;
        if (p < n) p++;
        if (p < n && d[p] == '\r') p++;
        if (p < n && d[p] == '\n') p++;
        if (p >= n) break;
        c = d[p];
      }
      if (c & 0x80) {
        *field += char(c);
        if (p + 1 < n) *field += char(d[p + 1]);
        p += p + 1 < n ? 2 : 1;
        started = true;
      } else if (c == '"') {
        p++;
        started = true;
      } else if ((c == ' ' || c == 0x08) && !started) {
        p++;
      } else {
        *field += char(c);
        p++;
      }
      if (p < n && d[p] == ',') break;
    }
    if (p < n && d[p] == ',') p++;
  }
  if (p < n && d[p] == '\r') p++;
  if (p < n && d[p] == '\n') p++;
  *pos = p;
  return p < n;
}

void AdvTipsParse(const uint8_t* data, size_t size, std::vector<AdvTipsCsvRecord>* out) {
  out->clear();
  size_t pos = 0;
  AdvTipsCsvRecord cur;
  bool more = true;
  for (int k = 0; more; k = (k + 1) % 4) {
    more = AdvTipsReadField(data, size, &pos, &cur.str[k]);
    if (k == 3) {
      cur.id = int32_t(out->size());
      out->push_back(std::move(cur));
      cur = AdvTipsCsvRecord{};
    }
  }
}

std::vector<uint16_t> AdvTipsKey(const std::string& reading) {
  std::vector<uint16_t> key;
  const char* t = reading.c_str();  // a text ends at its first zero byte
  for (size_t i = 0; t[i] != 0;) {
    uint8_t c = uint8_t(t[i]);
    if (plat::sjis::IsLead(c)) {
      uint8_t trail = uint8_t(t[i + 1]);
      key.push_back(uint16_t(c << 8 | trail));
      i += trail ? 2 : 1;
    } else {
      key.push_back(c);
      i++;
    }
  }
  return key;
}

int AdvTipsCompareForTests(const std::string& a, const std::string& b) {
  std::vector<uint16_t> ka = AdvTipsKey(a), kb = AdvTipsKey(b);
  if (std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end())) return -1;
  return ka == kb ? 0 : 1;
}

int32_t AdvTipsRow(const std::string& reading) {
  size_t len = strnlen(reading.c_str(), 2);
  if (len == 0) return -1;
  std::string_view probe(reading.data(), len);
  for (const std::string& table : Tables()) {
    // Only whole characters match: a trail byte and the next lead byte are no character.
    for (size_t at = table.find(probe); at != std::string::npos; at = table.find(probe, at + 1)) {
      if (at % 2 == 0) return int32_t(at / 10);
    }
  }
  return -1;
}

void AdvTipsApplyFlags(const uint8_t* data, size_t size) {
  for (int32_t i = 0; i < gTips.Count(); i++) {
    AdvTipsCsvRecord& r = gTips.At(i);
    size_t at = size_t(i) * 2;
    r.flag1 = at < size ? int8_t(data[at] - '0') : 0;
    r.flag2 = at + 1 < size ? int8_t(data[at + 1] - '0') : 0;
  }
}

std::string AdvTipsFlagBytes() {
  size_t n = std::max<size_t>(size_t(kAdvTipsFlagRecords), size_t(gTips.Count())) * 2;
  std::string out(n, '\0');
  for (int32_t i = 0; i < gTips.Count(); i++) {
    const AdvTipsCsvRecord& r = gTips.At(i);
    out[size_t(i) * 2] = char('0' + r.flag1);
    out[size_t(i) * 2 + 1] = char('0' + r.flag2);
  }
  return out;
}

namespace {

// A Fenwick tree of counts over positions 0..n-1.
class Counts {
 public:
  explicit Counts(size_t n) : t_(n + 1, 0) {}
  void Add(size_t i, int64_t v) {
    for (i++; i < t_.size(); i += i & (0 - i)) t_[i] += v;
  }
  // The sum over positions 0..i-1.
  int64_t Below(size_t i) const {
    int64_t v = 0;
    for (; i > 0; i -= i & (0 - i)) v += t_[i];
    return v;
  }
  // The position holding the k-th (from 0) unit when every position holds 0 or 1.
  size_t Kth(int64_t k) const {
    size_t pos = 0, step = 1;
    while (step * 2 < t_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      if (pos + step < t_.size() && t_[pos + step] <= k) {
        pos += step;
        k -= t_[pos];
      }
    }
    return pos;
  }

 private:
  std::vector<int64_t> t_;
};

int64_t Mod(int64_t a, int64_t m) { return ((a % m) + m) % m; }

}  // namespace

void AdvTipsExchangeOrder(std::vector<int32_t>* items, const std::vector<uint32_t>& rank) {
  std::vector<int32_t>& a = *items;
  const size_t n = a.size();
  if (n < 2) return;
  auto R = [&](int32_t item) { return rank[size_t(item)]; };
  // The first pass as the loop runs it: the first greatest item ends in front.
  for (size_t j = 1; j < n; j++) {
    if (R(a[0]) < R(a[j])) std::swap(a[0], a[j]);
  }
  // Each later pass inserts its item after the placed items of its rank and turns every placed
  // run of a greater rank by one (its first item to its end); items behind it stay where the
  // first pass left them. A run's turns are counted between its own inserts and undone last.
  uint32_t ranks = 0;
  for (int32_t item : a) ranks = std::max(ranks, R(item) + 1);
  struct Insert {
    int32_t item;
    int64_t turnsBefore;
  };
  std::vector<std::vector<Insert>> runs(ranks);
  std::vector<int64_t> seen(ranks, 0);
  Counts inserted(ranks);
  runs[R(a[0])].push_back({a[0], 0});
  for (size_t i = 1; i < n; i++) {
    const uint32_t r = R(a[i]);
    const int64_t below = inserted.Below(r);
    runs[r].push_back({a[i], runs[r].empty() ? 0 : below - seen[r]});
    seen[r] = below;
    inserted.Add(r, 1);
  }
  // Each run rebuilt backwards: its final order is a ring of slots, the last insert sits just
  // before the ring's head, and undoing k turns moves the head k places back.
  size_t out = 0;
  for (uint32_t r = 0; r < ranks; r++) {
    const std::vector<Insert>& run = runs[r];
    const int64_t m = int64_t(run.size());
    if (m == 0) continue;
    Counts slots{size_t(m)};
    for (int64_t k = 0; k < m; k++) slots.Add(size_t(k), 1);
    int64_t live = m;
    int64_t head = Mod(-(inserted.Below(r) - seen[r]), m);
    for (int64_t k = m - 1; k >= 0; k--) {
      const int64_t at = Mod(head - 1, live);
      const size_t slot = slots.Kth(at);
      a[out + slot] = run[size_t(k)].item;
      slots.Add(slot, -1);
      live--;
      if (live == 0) break;
      if (at < head) head--;
      head = Mod(head - run[size_t(k)].turnsBefore, live);
    }
    out += size_t(m);
  }
}

void AdvTipsSort() {
  std::vector<int32_t>& o = gTips.order;
  const std::vector<AdvTipsCsvRecord>& rec = gTips.records;
  // Equal readings share a rank; the order is the exchange sort's, equal readings included.
  std::vector<int32_t> byKey(o);
  std::sort(byKey.begin(), byKey.end(),
            [&](int32_t x, int32_t y) { return KeyLess(rec[size_t(x)], rec[size_t(y)]); });
  std::vector<uint32_t> rank(rec.size(), 0);
  for (size_t k = 1; k < byKey.size(); k++) {
    const bool same = !KeyLess(rec[size_t(byKey[k - 1])], rec[size_t(byKey[k])]);
    rank[size_t(byKey[k])] = rank[size_t(byKey[k - 1])] + (same ? 0 : 1);
  }
  AdvTipsExchangeOrder(&o, rank);
}

bool AdvTipsListSortRange(AdvScript* s, int32_t* table, int32_t start, int32_t end) {
  if (start < 0 || start >= kAdvFavouriteMemoryCells || end < 1 || end >= kAdvFavouriteMemoryCells ||
      end - start < 1)
    return true;
  int32_t count = gTips.Count();
  for (int32_t i = start; i <= end; i++) {
    for (int32_t j = start; j <= end; j++) {
      if (j == i) continue;
      int32_t a = table[i], b = table[j];
      // Separators have no place inside a group, and neither has anything that names no record.
      if (a >= kSeparator || b >= kSeparator || a < 0 || b < 0 || a >= count || b >= count) {
        if (s) AdvLogError(s, "*** ERROR: tipsListSort(%d, %d), [%d]=%d / [%d]=%d", start, end, i, a, j, b);
        return false;
      }
      if (KeyLess(gTips.At(a), gTips.At(b))) std::swap(table[i], table[j]);
    }
  }
  return true;
}

void AdvTipsListSort(AdvScript* s, int32_t* table) {
  int32_t count = gTips.Count();
  int32_t p = -1;
  for (int32_t i = 0; i < count; i++) {
    if (i == kAdvFavouriteMemoryCells) {
      AdvTipsListSortRange(s, table, p + 1, kAdvFavouriteMemoryCells - 1);
      return;
    }
    int32_t v = table[i];
    if (v >= kSeparator) {
      if (p >= 0) AdvTipsListSortRange(s, table, p + 1, i - 1);
      p = i;
    } else if (v == -1) {
      AdvTipsListSortRange(s, table, p + 1, i - 1);
      return;
    }
  }
  AdvTipsListSortRange(s, table, p + 1, count - 1);
}

// ---- commands --------------------------------------------------------------------------------

namespace {

bool InDictionary(int32_t i) { return i >= 0 && i < gTips.Count(); }

}  // namespace

int AdvCmd_tips_csv_read(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t fileArg = args[0], pathArg = args[1];
  char raw[32];
  AdvGetArgFileName(s, raw, uint32_t(fileArg), 0);
  std::string file = FileName(raw);
  AdvArgText t;
  // The flags path belongs to the dictionary it was read with: a read that fails keeps the
  // dictionary and path it had, or leaves neither.
  std::string flagsPath = t.Decode(s, uint32_t(pathArg));

  std::vector<uint8_t> bytes;
  if (file.empty() || !AdvLoadDataFile(file.c_str(), &bytes, kAdvTipsCsvMax)) {
    AdvLogError(s, "tips_csv_read error : %s", file.c_str());
    return AdvResult(s, 0);
  }
  AdvTipsParse(bytes.data(), bytes.size(), &gTips.records);
  gTips.order.resize(gTips.records.size());
  for (size_t i = 0; i < gTips.order.size(); i++) gTips.order[i] = int32_t(i);
  if (gTips.records.empty()) {
    gTips.flagsPath.clear();
    AdvLogError(s, "tips_csv_read error : %s", file.c_str());
    return AdvResult(s, 0);
  }
  gTips.flagsPath = std::move(flagsPath);
  std::vector<uint8_t> flags;
  if (!gTips.flagsPath.empty() &&
      AdvReadFile(gTips.flagsPath, &flags, kAdvTipsCsvMax))
    AdvTipsApplyFlags(flags.data(), flags.size());
  for (AdvTipsCsvRecord& r : gTips.records) r.key = AdvTipsKey(r.str[1]);
  for (int32_t i = 0; i < gTips.Count(); i++) {
    AdvTipsCsvRecord& r = gTips.At(i);
    if (r.str[1].c_str()[0] == 0) {
      AdvLogError(s, "tips_csv error line %d : %s", i, file.c_str());
      return AdvResult(s, 0);
    }
    r.row = AdvTipsRow(r.str[1]);
  }
  ADV_TRACE(s, "tips_csv_read [%s] %d", file.c_str(), gTips.Count());
  return AdvResult(s, gTips.Count());
}

int AdvCmd_tips_csv_get(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t i = args[0], field = args[1], dest = args[2];
  if (!InDictionary(i)) {
    AdvLogError(s, "tips_csv_get error : %d %d %d", i, field, dest);
    return AdvResult(s, 0);
  }
  const AdvTipsCsvRecord& r = gTips.At(i);
  if (uint32_t(dest) & ADV_ARG_STRING_VARIABLE) {
    uint32_t var = uint32_t(dest) & ~ADV_ARG_STRING_VARIABLE;
    AdvSetResult(s, r.id);
    if (field >= 0 && field <= 3) {
      if (var < ADV_STRING_VARIABLES) {
        const char* v = AdvGetVarString(s, var);
        std::string joined(v, strnlen(v, ADV_STRING_VARIABLE_BYTES - 1));
        joined += r.str[field].c_str();
        AdvStoreString(s, var, joined);
      } else {
        AdvStoreString(s, var, "", 0);  // logs the bad variable number
      }
      return 1;
    }
    if (field == 4) return AdvResult(s, r.row);
    if (field == 5) return AdvResult(s, r.flag1);
    if (field == 6) return AdvResult(s, r.flag2);
    ADV_TRACE(s, "tips_csv_get dic_no %d [%d]", i, r.id);
    return 1;
  }
  if (field == 4) return AdvResult(s, r.row);
  if (field == 5) return AdvResult(s, r.flag1);
  if (field == 6) return AdvResult(s, r.flag2);
  return AdvResult(s, r.id);
}

int AdvCmd_tips_csv_search(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvArgText t;
  const char* term = t.Decode(s, uint32_t(args[0]));
  for (int32_t i = 0; i < gTips.Count(); i++) {
    if (std::strcmp(gTips.At(i).str[0].c_str(), term) == 0) {
      ADV_TRACE(s, "tips_csv_search %d [%s]", i, term);
      return AdvResult(s, i);
    }
  }
  AdvLogError(s, "tips_csv_search not found [%s]", term);
  return AdvResult(s, -1);
}

int AdvCmd_tips_csv_sort(AdvContext*, const AdvArgs&) {
  AdvTipsSort();
  return 1;
}

int AdvCmd_tips_acc_set(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t i = args[0], which = args[1], value = args[2];
  if (gTips.Count() == 0) return 1;
  if (!InDictionary(i)) {
    AdvLogError(s, SJIS("tips_acc_set : 範囲オーバーです[%d]"), i);
    return AdvResult(s, -1);
  }
  AdvTipsCsvRecord& r = gTips.At(i);
  if (which == 0 || which == 5) r.flag1 = int8_t(value);
  else if (which == 1 || which == 6) r.flag2 = int8_t(value);
  return AdvResult(s, 0);
}

int AdvCmd_tips_acc_save(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (gTips.flagsPath.empty()) return 1;
  // Flags written from no dictionary would be zeros over the player's flags.
  if (gTips.Count() == 0) {
    AdvLogError(s, "tips_acc_save error [%s] : no dictionary is loaded", gTips.flagsPath.c_str());
    return 1;
  }
  std::string bytes = AdvTipsFlagBytes();
  if (!AdvWriteFile(gTips.flagsPath, bytes.data(), bytes.size())) return 1;
  ADV_TRACE(s, "tips_acc_save [%s]", gTips.flagsPath.c_str());
  return 1;
}

int AdvCmd_tips_list_sort(AdvContext* ctx, const AdvArgs&) {
  AdvTipsListSort(AdvScriptOf(ctx), AdvFavouriteMemory());
  return 1;
}
