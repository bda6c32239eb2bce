// Favourite voices: the store, its list file and the commands of group 0x12 that drive them.
#include "ostrel/engine/handlers.h"
#include "ostrel/interface/favorites.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine_io.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/engine/ui.h"
#include "ostrel/engine/util.h"
#include "ostrel/engine/context.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/interface/history.h"
#include "ostrel/interface/text_window.h"
#include "ostrel/sound/mix_file.h"

namespace {

// Process-wide on purpose, outside the engine context: the favourites outlive the game reset,
// loads and the engine's end (a gallery reached from the title after a reset still lists them;
// only the commands change them). Zero at start (static storage); about 660 KB, so never on a
// stack.
AdvFavouriteStore gStore;
int32_t gLimit = 0;
int32_t gMemory[kAdvFavouriteMemoryCells];

constexpr size_t kNameMax = kAdvFavouriteNameBytes - 1;    // 254
constexpr size_t kTextMax = kAdvFavouriteTextBytes - 1;    // 254
constexpr size_t kVoiceMax = kAdvFavouriteVoiceBytes - 1;  // 127
// The widest number or flag field read: any int32 as the writer prints it.
constexpr size_t kNumberField = 11;

void CopyCut(char* dst, size_t cap, const char* src, size_t len) {
  if (len > cap - 1) len = cap - 1;
  std::memcpy(dst, src, len);
  dst[len] = 0;
}

void CopyCut(char* dst, size_t cap, const char* src) { CopyCut(dst, cap, src, strnlen(src, cap - 1)); }

// A field of the list file ends at a double quote and its record at the line's end, so neither
// may be inside a field: a double quote becomes a single one and a line break a space. (No
// trail byte of a two-byte character is one of these.)
void KeepInLine(char* field) {
  for (char* p = field; *p; p++) {
    if (*p == '"') *p = '\'';
    else if (*p == '\r' || *p == '\n') *p = ' ';
  }
}

void KeepInLine(AdvFavouriteRecord* r) {
  KeepInLine(r->name);
  KeepInLine(r->voice);
  KeepInLine(r->text);
}

// A decimal number as the list file holds it: leading blanks, an optional sign, then digits up
// to the first other character (nothing more than `len` bytes is looked at).
int32_t FieldNumber(const uint8_t* p, size_t len) {
  size_t i = 0;
  while (i < len && (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r'))) i++;
  bool neg = false;
  if (i < len && (p[i] == '-' || p[i] == '+')) neg = p[i++] == '-';
  int64_t v = 0;
  for (; i < len && p[i] >= '0' && p[i] <= '9'; i++) v = v * 10 + (p[i] - '0');
  return int32_t(uint32_t(uint64_t(neg ? -v : v)));
}

struct Cursor {
  const uint8_t* d;
  size_t n;
  size_t p;
  int cuts = 0;

  bool At(char c) const { return p < n && d[p] == uint8_t(c); }
  // A number field ended by ',' (the comma consumed).
  bool Number(int32_t* out) {
    size_t q = p;
    while (q < n && q - p <= kNumberField && d[q] != ',') q++;
    if (q >= n || d[q] != ',') return false;
    *out = FieldNumber(d + p, q - p);
    p = q + 1;
    return true;
  }
  // A field up to the next double quote (the quote consumed), cut at cap - 1 bytes.
  bool Quoted(char* out, size_t cap) {
    const void* q = std::memchr(d + p, '"', n - p);
    if (!q) return false;
    size_t len = size_t(static_cast<const uint8_t*>(q) - (d + p));
    if (len > cap - 1) cuts++;
    CopyCut(out, cap, reinterpret_cast<const char*>(d + p), len);
    p += len + 1;
    return true;
  }
  bool Skip(const char* s) {
    size_t len = std::strlen(s);
    if (n - p < len || std::memcmp(d + p, s, len) != 0) return false;
    p += len;
    return true;
  }
};

// One record from the cursor; false when the line breaks the layout.
bool ParseRecord(Cursor& c, AdvFavouriteRecord* r) {
  int32_t number = 0, flag = 0;
  if (!c.Number(&number) || !c.Number(&flag) || !c.Skip("\"")) return false;
  if (!c.Quoted(r->name, sizeof r->name) || !c.Skip(",\"")) return false;
  if (!c.Quoted(r->voice, sizeof r->voice) || !c.Skip(",\"")) return false;
  if (!c.Quoted(r->text, sizeof r->text)) return false;
  // The line ends in CR LF; a bare LF, or the end of the data (after a last CR), ends it too.
  if (c.p < c.n && !c.Skip("\r\n") && !c.Skip("\n")) {
    if (!(c.At('\r') && c.p + 1 == c.n)) return false;
    c.p++;
  }
  r->number = number;
  r->flag = int8_t(flag);
  return true;
}

// A line the strict layout refuses because a field holds a double quote (as lists written before
// quotes were kept out of fields do): the name ends at the first "\",\"", the voice at the next
// one, the text at the line's last quote. `line` excludes the line end. False when even so the
// line is no record.
bool ParseQuotedLine(const uint8_t* line, size_t len, AdvFavouriteRecord* r) {
  Cursor c{line, len, 0};
  int32_t number = 0, flag = 0;
  if (!c.Number(&number) || !c.Number(&flag) || !c.Skip("\"")) return false;
  if (len - c.p < 1 || line[len - 1] != '"') return false;
  std::string_view inner(reinterpret_cast<const char*>(line + c.p), len - c.p - 1);
  size_t a = inner.find("\",\"");
  if (a == std::string_view::npos) return false;
  size_t b = inner.find("\",\"", a + 3);
  if (b == std::string_view::npos) return false;
  CopyCut(r->name, sizeof r->name, inner.data(), a);
  CopyCut(r->voice, sizeof r->voice, inner.data() + a + 3, b - a - 3);
  CopyCut(r->text, sizeof r->text, inner.data() + b + 3, inner.size() - b - 3);
  KeepInLine(r);
  r->number = number;
  r->flag = int8_t(flag);
  return true;
}

int LinesIn(const uint8_t* d, size_t from, size_t to) {
  int k = 0;
  for (size_t i = from; i < to; i++) k += d[i] == '\n';
  return k;
}

}  // namespace

AdvFavouriteStore& AdvFavouritesForTests() { return gStore; }
int32_t& AdvFavouriteLimitForTests() { return gLimit; }
int32_t* AdvFavouriteMemory() { return gMemory; }

void AdvFavouriteResetStaticsForTests() {
  std::memset(&gStore, 0, sizeof gStore);
  std::memset(gMemory, 0, sizeof gMemory);
  gLimit = 0;
}

int32_t AdvFavouriteAdd(int32_t number, const char* name, const char* voice, const char* text) {
  AdvFavouriteStore& st = gStore;
  if (st.count >= kAdvFavouriteSlots || st.count >= gLimit) return -1;
  if (number < 0) {
    int32_t top = -1;
    for (int i = 0; i < st.count; i++) top = st.records[i].number > top ? st.records[i].number : top;
    if (top == INT32_MAX) return -1;  // no number is left above it
    number = top + 1;
  }
  AdvFavouriteRecord& r = st.records[st.count];
  std::memset(&r, 0, sizeof r);
  r.number = number;
  CopyCut(r.name, sizeof r.name, name);
  std::string bare = AdvStripTags(std::string_view(text, strnlen(text, kAdvFavouriteTextBytes)));
  CopyCut(r.text, sizeof r.text, bare.c_str(), bare.size());
  CopyCut(r.voice, sizeof r.voice, voice);
  KeepInLine(&r);
  st.count++;
  return number;
}

int32_t AdvFavouriteParse(const uint8_t* data, size_t size, AdvFavouriteParseReport* report) {
  AdvFavouriteStore& st = gStore;
  st.count = 0;
  Cursor c{data, size, 0};
  int line = 1;
  while (c.p < size && st.count < kAdvFavouriteSlots) {
    size_t start = c.p;
    AdvFavouriteRecord& r = st.records[st.count];
    std::memset(&r, 0, sizeof r);
    if (ParseRecord(c, &r)) {
      st.count++;
    } else {
      std::memset(&r, 0, sizeof r);
      // Reading goes on with the next line.
      const void* lf = std::memchr(data + start, '\n', size - start);
      c.p = lf ? size_t(static_cast<const uint8_t*>(lf) - data) + 1 : size;
      size_t end = lf ? c.p - 1 : size;
      if (end > start && data[end - 1] == '\r') end--;
      if (ParseQuotedLine(data + start, end - start, &r)) {
        st.count++;
        if (report) report->quotedLines++;
      } else {
        std::memset(&r, 0, sizeof r);
        if (report && report->badLines++ == 0) report->firstBadLine = line;
      }
    }
    line += LinesIn(data, start, c.p);
  }
  if (report) report->cutFields = c.cuts;
  return st.count;
}

std::string AdvFavouriteFormat() {
  std::string out;
  char head[48];
  for (int i = 0; i < gStore.count; i++) {
    const AdvFavouriteRecord& r = gStore.records[i];
    if (r.number < 0) continue;
    std::snprintf(head, sizeof head, "%06d,%1d,\"", r.number, int(r.flag));
    out += head;
    out.append(r.name, strnlen(r.name, kNameMax));
    out += "\",\"";
    out.append(r.voice, strnlen(r.voice, kVoiceMax));
    out += "\",\"";
    out.append(r.text, strnlen(r.text, kTextMax));
    out += "\"\r\n";
  }
  return out;
}

int32_t AdvFavouriteRead(AdvScript* s) {
  if (gStore.path[0] == 0) return -1;
  std::vector<uint8_t> bytes;
  if (!AdvReadFile(gStore.path, &bytes, kAdvFavouriteFileMax)) return -1;
  AdvFavouriteParseReport rep;
  int32_t n = AdvFavouriteParse(bytes.data(), bytes.size(), &rep);
  if (rep.badLines)
    AdvLogError(s, "favload error [%s] : %d broken line(s), first at line %d", gStore.path, rep.badLines,
                rep.firstBadLine);
  if (rep.quotedLines)
    AdvLogError(s, "favload [%s] : %d line(s) with a double quote inside a field, read with it as a single one",
                gStore.path, rep.quotedLines);
  if (rep.cutFields) AdvLogError(s, "favload [%s] : %d field(s) too long, cut", gStore.path, rep.cutFields);
  return n;
}

bool AdvFavouriteWrite() {
  if (gStore.path[0] == 0) return false;
  std::string bytes = AdvFavouriteFormat();
  return AdvWriteFile(gStore.path, bytes.data(), bytes.size());
}

std::string AdvFavouriteMixNames(const char* voice) {
  std::string out(voice, strnlen(voice, kVoiceMax));
  // The set is "<voice>.mix"; a voice name longer than a set's name can be is not looked up.
  if (out.find('|') != std::string::npos || out.empty() || out.size() > 31) return out;
  AdvMixSet set;
  if (!AdvMixRead(out.c_str(), &set)) return out;
  for (int i = 0; i < set.records; i++) {
    if (!set.whole[i]) continue;
    size_t len = std::strlen(set.names[i]);
    if (out.size() + 1 + len > kVoiceMax) break;  // what does not fit whole is left out
    out += '|';
    out += set.names[i];
  }
  return out;
}

int AdvFavouriteAddFromHistory(AdvContext* ctx, int32_t index) {
  AdvScript* s = &ctx->script;
  AdvHistoryEntryView entry;
  if (index < 0 || index >= ctx->history.count || !AdvHistoryEntryGet(ctx, index, &entry)) {
    AdvLogError(s, "his_favadd : entry out of range %d", index);
    return 0;
  }
  const char* name = entry.name;
  const char* voice = entry.voice;
  const char* text = entry.text;
  if (gStore.path[0] != 0) AdvFavouriteRead(s);
  if (AdvFavouriteAdd(-1, name, voice, text) < 0) {
    if (uint32_t warn = ctx->history.faceSounds[2]) gKiv.KivSoundPlay(warn, 0);
    AdvLogError(s, SJIS("his_favadd : 追加出来ませんでした。"));
    AdvUi()->MessageBox(SJIS("お気に入り音声の登録がいっぱいです。"), SJIS("エラー"),
                        AdvBoxKind::Ok, AdvBoxIcon::Error, true);
    return 0;
  }
  ADV_TRACE(s, "his_favadd [%d][%s][%s][%s]", -1, name, voice, text);
  if (gStore.path[0] != 0) AdvFavouriteWrite();
  return 1;
}

// ---- commands --------------------------------------------------------------------------------

namespace {

bool InStore(int32_t index) { return index >= 0 && index < gStore.count; }

void SetPath(AdvScript* s, int32_t arg) {
  AdvArgText t;
  CopyCut(gStore.path, sizeof gStore.path, t.Decode(s, uint32_t(arg)));
}

// favadd and favaddex: the record's number, or -1.
int32_t AddFromArgs(AdvScript* s, const AdvArgs& a, const char* cmd, bool mix) {
  const int32_t number = a[0];
  const int32_t nameArg = a[1], voiceArg = a[2], textArg = a[3];
  auto args = std::make_unique<AdvArgText[]>(3);
  std::string winName, winVoice, winText;
  const char* name;
  const char* voice;
  const char* text;
  if (nameArg == 0) {
    // The message on screen: its speaker, voice and text.
    const AdvTextWindowState& w = AdvTextWindowOf();
    winName.assign(w.name, strnlen(w.name, sizeof w.name));
    winVoice.assign(w.voice, strnlen(w.voice, sizeof w.voice));
    winText.assign(w.text, strnlen(w.text, sizeof w.text));
    name = winName.c_str();
    voice = winVoice.c_str();
    text = winText.c_str();
  } else {
    name = args[0].Decode(s, uint32_t(nameArg));
    voice = args[1].Decode(s, uint32_t(voiceArg));
    text = args[2].Decode(s, uint32_t(textArg));
  }
  std::string bare = AdvStripTags(std::string_view(text, strnlen(text, kAdvTextBytes - 1)));
  int32_t got = AdvFavouriteAdd(number, name, voice, bare.c_str());
  if (got < 0) {
    AdvLogError(s, SJIS("%s : 追加出来ませんでした。"), cmd);
    return -1;
  }
  if (mix) {
    AdvFavouriteRecord& r = gStore.records[gStore.count - 1];
    std::string joined = AdvFavouriteMixNames(r.voice);
    CopyCut(r.voice, sizeof r.voice, joined.c_str(), joined.size());
    KeepInLine(r.voice);
  }
  ADV_TRACE(s, "%s [%d][%s][%s][%s]", cmd, number, name, voice, text);
  return got;
}

}  // namespace

int AdvCmd_fav_file_init(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t arg = args[0];
  std::memset(&gStore, 0, sizeof gStore);
  std::memset(gMemory, 0, sizeof gMemory);
  if (arg != -1) SetPath(s, arg);
  return 1;
}

int AdvCmd_fav_file_set(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  SetPath(s, args[0]);
  return 1;
}

int AdvCmd_favadd(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  return AdvResult(s, AddFromArgs(s, args, "favadd", false));
}

int AdvCmd_favaddex(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  return AdvResult(s, AddFromArgs(s, args, "favaddex", true));
}

int AdvCmd_favdel(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t i = args[0];
  if (!InStore(i)) {
    AdvLogError(s, SJIS("favdel : 削除出来ませんでした。"));
    return AdvResult(s, 0);
  }
  AdvFavouriteRecord& r = gStore.records[i];
  r.name[0] = r.text[0] = r.voice[0] = 0;
  r.flag = 0;
  r.number = -1;
  ADV_TRACE(s, "favdel [%d]", i);
  return AdvResult(s, 1);
}

int AdvCmd_favswap(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t a = args[0], b = args[1];
  if (!InStore(a) || !InStore(b)) {
    AdvLogError(s, SJIS("favswap [%d][%d] : 入替え出来ませんでした。"), a, b);
    return AdvResult(s, 0);
  }
  std::swap(gStore.records[a], gStore.records[b]);
  ADV_TRACE(s, "favswap [%d][%d]", a, b);
  return AdvResult(s, 1);
}

int AdvCmd_favload(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t n = AdvFavouriteRead(s);
  if (n > 0) ADV_TRACE(s, "favload [%s]", gStore.path);
  else ADV_TRACE(s, "favload error [%s]", gStore.path);
  return AdvResult(s, n);
}

int AdvCmd_favsave(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!AdvFavouriteWrite()) {
    AdvLogError(s, "favsave error [%s]", gStore.path);
    return AdvResult(s, 0);
  }
  ADV_TRACE(s, "favsave [%s]", gStore.path);
  return AdvResult(s, 1);
}

int AdvCmd_favget(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t i = args[0], kind = args[1], dest = args[2];
  if (!InStore(i)) {
    AdvLogError(s, "favget error [%d]", i);
    return AdvResult(s, -1);
  }
  const AdvFavouriteRecord& r = gStore.records[i];
  if (uint32_t(dest) & ADV_ARG_STRING_VARIABLE) {
    uint32_t var = uint32_t(dest) & ~ADV_ARG_STRING_VARIABLE;
    AdvStoreString(s, var, "", 0);
    AdvSetResult(s, 1);
    switch (kind) {
      case 0:
        ADV_TRACE(s, "favget %d num [%d]", i, r.number);
        return AdvResult(s, r.number);
      case 1:
        ADV_TRACE(s, "favget %d flag [%d]", i, r.flag);
        return AdvResult(s, r.flag);
      case 2:
        AdvStoreString(s, var, r.name);
        ADV_TRACE(s, "favget %d name [%s]", i, r.name);
        return 1;
      case 3:
        AdvStoreString(s, var, r.voice);
        ADV_TRACE(s, "favget %d voice [%s]", i, r.voice);
        return 1;
      case 4:
        AdvStoreString(s, var, r.text);
        ADV_TRACE(s, "favget %d text [%s]", i, r.text);
        return 1;
      default:
        AdvLogError(s, "favget error [%d][%d]", i, kind);
        return AdvResult(s, -1);
    }
  }
  if (kind == 0) {
    ADV_TRACE(s, "favget %d num [%d]", i, r.number);
    return AdvResult(s, r.number);
  }
  if (kind == 1) {
    ADV_TRACE(s, "favget %d flag [%d]", i, r.flag);
    return AdvResult(s, r.flag);
  }
  AdvLogError(s, SJIS("favget[%d] : string型以外の型を指定しました。"), i);
  return 1;
}

int AdvCmd_favgetflag(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t i = args[0];
  if (!InStore(i)) {
    AdvLogError(s, SJIS("favgetflag [%d]: 削除出来ませんでした。"), i);
    return AdvResult(s, 0);
  }
  ADV_TRACE(s, "favgetflag [%d]", i);
  return AdvResult(s, gStore.records[i].flag);
}

int AdvCmd_favsetflag(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t i = args[0], v = args[1];
  if (!InStore(i)) {
    AdvLogError(s, SJIS("favsetflag [%d, %d]: 削除出来ませんでした。"), i, v);
    return AdvResult(s, 0);
  }
  gStore.records[i].flag = int8_t(v);
  ADV_TRACE(s, "favsetflag [%d, %d]", i, v);
  return AdvResult(s, 1);
}

int AdvCmd_favsearchno(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t number = args[0];
  for (int i = 0; i < gStore.count; i++) {
    if (gStore.records[i].number == number) {
      ADV_TRACE(s, "favsearchno [%d,%d]", number, i);
      return AdvResult(s, i);
    }
  }
  AdvLogError(s, "favsearchno not found [%d]", number);
  return AdvResult(s, -1);
}

int AdvCmd_fav_file_reload(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (gStore.path[0] == 0) return 1;
  // Read back only what was written: after a failed write the file still holds the old list,
  // and reading it would throw the store's changes away.
  if (!AdvFavouriteWrite()) {
    AdvLogError(s, "favsave error [%s]", gStore.path);
    return 1;
  }
  AdvFavouriteRead(s);
  return 1;
}

int AdvCmd_favsetmem(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t i = args[0], v = args[1];
  if (!args.Index(0, kAdvFavouriteMemoryCells, SJIS("favsetmem : 範囲オーバーです[%d]"))) return AdvResult(s, 0);
  gMemory[i] = v;
  return 1;
}

int AdvCmd_favgetmem(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t i = args[0];
  if (!args.Index(0, kAdvFavouriteMemoryCells, SJIS("favgetmem : 範囲オーバーです[%d]"))) return AdvResult(s, 0);
  return AdvResult(s, gMemory[i]);
}

int AdvCmd_favsetmax(AdvContext* ctx, const AdvArgs& args) {
  gLimit = args[0];
  return 1;
}
