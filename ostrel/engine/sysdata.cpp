// system.dat and access.dat.
#include "ostrel/engine/sysdata.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/engine_io.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/sound_settings.h"
#include "ostrel/engine/ui.h"
#include "platform/bytes.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/sjis.h"

namespace {

std::string SavePath(const char* name) { return AdvJoinPath(AdvBoot().saveFolder, name); }

// Lines of the debug report: a first start (no system.dat yet) is no error for the player.
void ErrorLog(const std::string& sjis) { gKiv.KivErrorLogPrintf("%s", sjis.c_str()); }

// The system data cannot be made because a game file is missing or broken: the start ends.
void CreateFailed(const std::string& sjis, const char* file, const std::string& whatUtf8) {
  // The log gets the Shift-JIS line, while the failure report takes the file name and a UTF-8
  // explanation.
  ErrorLog(sjis);
  AdvStartFailure(file, whatUtf8);
}

// Can return null, so callers test the pointer. The zeros matter: an unset bit stands for a text
// or file not yet recorded.
uint8_t* AllocZeroed(uint32_t n) {
  return static_cast<uint8_t*>(gKiv.KivMemoryAlloc(n, KIV_MEM_ZERO));
}

// A zeroed block of the library's heap, given back unless handed over (also when a later step
// throws).
struct ZeroedBlock {
  explicit ZeroedBlock(uint32_t n) : p(AllocZeroed(n)) {}
  // Copying is forbidden because two owners would free the same block.
  ZeroedBlock(const ZeroedBlock&) = delete;
  ZeroedBlock& operator=(const ZeroedBlock&) = delete;
  ~ZeroedBlock() {
    if (p) gKiv.KivMemoryFree(p);
  }
  // Passes ownership to the caller; the destructor then finds null and frees nothing.
  uint8_t* Release() { return std::exchange(p, nullptr); }
  uint8_t* p;
};

// The order of these words and fields is the file format. ReadBlock must list them in the same
// order, so a change here needs the same change there.
void WriteBlock(plat::ByteWriter* w, const AdvSystemData& d) {
  const int32_t words[12] = {d.scriptStamp,    d.allMosaicThumbnail, d.windowMode,
                             d.skipUnread,     d.effectsEnabled,     d.aspectPosition,
                             d.newestSaveSlot, d.autoSpeed,          d.textSpeed,
                             d.cursorHideMs,   d.basePicture,        d.windowAlpha};
  for (int32_t v : words) w->s32(v);
  for (const AdvSpeakerColor& c : d.speakerColors) {
    w->s32(c.used);
    w->s32(c.textColor);
    w->s32(c.edgeColor);
    w->s32(c.nameLength);
    w->put(c.name, sizeof c.name);
  }
}

void ReadBlock(plat::ByteReader* r, AdvSystemData* d) {
  int32_t* words[12] = {&d->scriptStamp,    &d->allMosaicThumbnail, &d->windowMode,
                        &d->skipUnread,     &d->effectsEnabled,     &d->aspectPosition,
                        &d->newestSaveSlot, &d->autoSpeed,          &d->textSpeed,
                        &d->cursorHideMs,   &d->basePicture,        &d->windowAlpha};
  for (int32_t* v : words) *v = r->s32();
  for (AdvSpeakerColor& c : d->speakerColors) {
    c.used = r->s32();
    c.textColor = r->s32();
    c.edgeColor = r->s32();
    c.nameLength = r->s32();
    r->get(c.name, sizeof c.name);
  }
  // Any nonzero value from the file becomes 1, so later code sees just two modes.
  d->windowMode = d->windowMode != 0 ? 1 : 0;
}

// One bit per text, plus a byte so that a remainder has room: 9 texts need 9 / 8 + 1 = 2 bytes.
uint32_t NeededTextBytes(uint32_t textCount) { return textCount / 8 + 1; }
// Two bits per file: 5 files need 5 / 4 + 1 = 2 bytes.
uint32_t NeededFileBytes(uint32_t fileCount) { return fileCount / 4 + 1; }

}  // namespace

// Clears the whole block first, then sets the fields whose default is not zero. scriptStamp stays
// 0 until AdvSystemDataCreate fills it.
void AdvSystemDataDefaults(AdvSystemData* d) {
  std::memset(d, 0, sizeof *d);
  d->effectsEnabled = 1;
  d->aspectPosition = 1;
  d->newestSaveSlot = -1;
  d->autoSpeed = 50;
  d->textSpeed = 50;
  d->basePicture = -1;
  d->windowAlpha = -1;
}

// Writes the header word, settings block, sound settings, system cells and then the two bit
// arrays, each behind its byte count. AdvSystemDataParse depends on this order.
std::vector<uint8_t> AdvSystemDataImage(const AdvTaskData& td) {
  const AdvBitSets& bits = td.context.script.bits;
  plat::ByteWriter w;
  w.u16(27);
  WriteBlock(&w, td.system);
  AdvSoundSettingsWrite(&w, td.context.sound);
  for (int32_t v : td.context.script.system) w.s32(v);
  // An absent array is written as length 0, so its count is still in the file and the parts after
  // it stay in place.
  uint32_t r = bits.readText ? bits.readTextBytes : 0;
  w.u32(r);
  if (r) w.put(bits.readText, r);
  uint32_t s = bits.seenFile ? bits.seenFileBytes : 0;
  w.u32(s);
  if (s) w.put(bits.seenFile, s);
  return w.take();
}

bool AdvSystemDataParse(const std::vector<uint8_t>& image, uint32_t textCount, uint32_t fileCount,
                        AdvTaskData* td, std::string* error) {
  // Reads everything into locals and changes td only after the last check and allocation
  // succeeded. On false, td is as it was and error holds the line for the log.
  plat::ByteReader r(image);
  // The extra 4 bytes are the first array's count, so the fixed part and that count can be read
  // without further checks.
  if (!r.skip(kAdvSystemFileHeader) || !r.fits(kAdvSystemFixedBytes - kAdvSystemFileHeader + 4)) {
    *error = SJIS("システムファイルの読み込みに失敗。[file open error]");
    return false;
  }
  AdvSystemData block;
  ReadBlock(&r, &block);
  // Starts from the live state, so whatever the settings reader does not set keeps its present
  // value.
  AdvSoundState sound = td->context.sound;
  plat::ByteReader soundPart = r.sub(kAdvSoundSettingsBytes);
  int32_t system[ADV_SYSTEM_MEMORY_CELLS];
  for (int32_t& v : system) v = r.s32();
  uint32_t rBytes = r.u32();
  // The count is limited before it is used for an allocation, and the test also covers the 4 bytes
  // of the next count. The 64-bit sum cannot wrap.
  if (!r.ok() || rBytes > kAdvBitSetCap || !r.fits(uint64_t(rBytes) + 4)) {
    *error = SJIS("システムファイルの読み込みに失敗。[file open error]");
    return false;
  }
  // Points into image, which must stay unchanged until the copies below are made.
  const uint8_t* rData = r.here();
  r.skip(rBytes);
  uint32_t sBytes = r.u32();
  if (!r.ok() || sBytes > kAdvBitSetCap || !r.fits(sBytes)) {
    *error = SJIS("システムファイルの読み込みに失敗。[file open error]");
    return false;
  }
  const uint8_t* sData = r.here();
  // Room for the larger of the saved array and the present table. With 10 saved bytes and 100
  // texts, 13 bytes are allocated and the last 3 stay zero.
  uint32_t rAlloc = std::max(rBytes, NeededTextBytes(textCount));
  uint32_t sAlloc = std::max(sBytes, NeededFileBytes(fileCount));
  ZeroedBlock readText(rAlloc);
  if (!readText.p) {
    *error = SJIS("システムファイルの読み込みに失敗。[memory allocate error : 0x00]");
    return false;
  }
  ZeroedBlock seenFile(sAlloc);
  if (!seenFile.p) {
    *error = SJIS("システムファイルの読み込みに失敗。[memory allocate error : 0x01]");
    return false;
  }
  if (rBytes) std::memcpy(readText.p, rData, rBytes);
  if (sBytes) std::memcpy(seenFile.p, sData, sBytes);
  // Everything checked: apply.
  AdvSoundSettingsRead(&soundPart, &sound);
  td->system = block;
  td->context.sound = sound;
  std::memcpy(td->context.script.system, system, sizeof system);
  // Must come before the new pointers are stored: it frees the old arrays and clears the fields
  // that held them.
  AdvBitSetsFree(td);
  AdvBitSets& bits = td->context.script.bits;
  // From here td owns the array, and AdvBitSetsFree gives it back.
  bits.readText = readText.Release();
  bits.readTextBytes = rAlloc;
  bits.seenFile = seenFile.Release();
  bits.seenFileBytes = sAlloc;
  return true;
}

// The count is the 32-bit word at offset 12 of the table's header. On failure count is left alone,
// so callers set it to 0 beforehand.
bool AdvTableHeaderCount(const char* name, uint32_t* count) {
  uint8_t b[4];
  if (!AdvReadDataFileAt(name, 12, b, 4)) return false;
  *count = plat::ByteReader(b, 4).u32();
  return true;
}

// Loads the saved state, or falls back to AdvSystemDataCreate when the file is missing, unreadable
// or refused by the parser.
int AdvSystemDataRead(AdvTaskData* td) {
  std::string path = SavePath("system.dat");
  std::vector<uint8_t> image;
  std::string error;
  bool exists = plat::fs::FileExists(path);
  bool ok = false;
  // The size limit is the fixed part, two 4-byte counts and two arrays of the largest accepted
  // size.
  if (exists && AdvReadFile(path, &image, uint64_t(kAdvSystemFixedBytes) + 8 + 2ull * kAdvBitSetCap)) {
    uint32_t texts = 0, files = 0;
    // A failed read is tolerated here: the count stays 0 and the array takes at least its saved
    // size.
    AdvTableHeaderCount("Text.dat", &texts);
    AdvTableHeaderCount("File.dat", &files);
    ok = AdvSystemDataParse(image, texts, files, td, &error);
  } else {
    error = SJIS("システムファイルの読み込みに失敗。[file open error]");
  }
  if (ok) {
    // The loaded values sit only in td so far; the library has to be told of them separately.
    gKiv.KivEffectEnable(td->system.effectsEnabled);
    gKiv.KivWindowChangeMode(td->system.windowMode);
    gKiv.KivCursorSetAutoHideTime(td->system.cursorHideMs);
    return 1;
  }
  ErrorLog(error);
  if (exists) {
    // Keep the damaged file for the player instead of overwriting it.
    plat::fs::Rename(path, path + ".damaged");
  }
  return AdvSystemDataCreate(td);
}

// Builds fresh data and saves it. The settings are reset at once, but the old bit arrays are
// replaced only when both new ones exist, so a return of 0 leaves defaults together with the old
// arrays.
int AdvSystemDataCreate(AdvTaskData* td) {
  AdvSystemDataDefaults(&td->system);
  AdvSoundSettingsReset(&td->context.sound);
  uint8_t stamp[4];
  if (!AdvReadDataFileAt("Script.src", 4, stamp, 4)) {
    CreateFailed(SJIS("システムファイルの作成に失敗。[Script.rc]"), "Script.src",
                 AdvDataFileTrouble("Script.src", "too short to hold its header"));
    return 0;
  }
  td->system.scriptStamp = plat::ByteReader(stamp, 4).s32();
  uint32_t texts = 0;
  if (!AdvTableHeaderCount("Text.dat", &texts)) {
    CreateFailed(SJIS("システムファイルの作成に失敗。[Text.dat]"), "Text.dat",
                 AdvDataFileTrouble("Text.dat", "shorter than its 16-byte header"));
    return 0;
  }
  if (texts > kAdvMaxTexts) {
    // Only a warning: the start goes on, with the array held to the cap below.
    AdvUi()->MessageBox(
        SJIS("テキストワード数が基準値をオーバーしました。\n管理者に報告してください。"),
        SJIS("警告"), AdvBoxKind::Ok, AdvBoxIcon::Warning, true);
  }
  // The parser refuses arrays above kAdvBitSetCap, so a larger one would make the next start
  // reject this file.
  uint32_t rBytes = std::min(NeededTextBytes(texts), kAdvBitSetCap);
  ZeroedBlock readText(rBytes);
  if (!readText.p) {
    ErrorLog(SJIS("システムファイルの作成に失敗。[メモリ不足 : 0x00]"));
    return 0;
  }
  uint32_t files = 0;
  if (!AdvTableHeaderCount("File.dat", &files)) {
    CreateFailed(SJIS("システムファイルの作成に失敗。[File.dat]"), "File.dat",
                 AdvDataFileTrouble("File.dat", "shorter than its 16-byte header"));
    return 0;
  }
  if (files > kAdvMaxFiles) {
    AdvUi()->MessageBox(
        SJIS("画像ファイル数が基準値をオーバーしました。\n管理者に報告してください。"),
        SJIS("警告"), AdvBoxKind::Ok, AdvBoxIcon::Warning, true);
  }
  uint32_t sBytes = std::min(NeededFileBytes(files), kAdvBitSetCap);
  ZeroedBlock seenFile(sBytes);
  if (!seenFile.p) {
    ErrorLog(SJIS("システムファイルの作成に失敗。[メモリ不足 : 0x01]"));
    return 0;
  }
  AdvBitSetsFree(td);
  AdvBitSets& bits = td->context.script.bits;
  bits.readText = readText.Release();
  bits.readTextBytes = rBytes;
  bits.seenFile = seenFile.Release();
  bits.seenFileBytes = sBytes;
  // The result is not needed: a failed write logs its own line, and the game can go on with the
  // data in memory.
  AdvSystemDataWrite(td);
  ErrorLog(SJIS("システムファイルを作成。"));
  return 1;
}

int AdvSystemDataWrite(AdvTaskData* td) {
  // The library knows the current mode, so its answer replaces the stored one before each save.
  td->system.windowMode = gKiv.KivCheckWindowMode();
  std::vector<uint8_t> image = AdvSystemDataImage(*td);
  if (!AdvWriteFile(SavePath("system.dat"), image.data(), image.size())) {
    // The text says "read" but this is the write failure's line.
    ErrorLog(SJIS("システムファイルの読み込みに失敗 [file open error]"));
    return 0;
  }
  return 1;
}

void AdvBitSetsFree(AdvTaskData* td) {
  AdvBitSets& bits = td->context.script.bits;
  if (bits.readText) gKiv.KivMemoryFree(bits.readText);
  if (bits.seenFile) gKiv.KivMemoryFree(bits.seenFile);
  // Clears pointers and sizes together, so a second call finds nothing to free.
  bits = AdvBitSets{};
}

// ---- access list ---------------------------------------------------------------------------

std::vector<uint8_t> AdvAccessImage(const std::vector<AdvAccessRecord>& records) {
  plat::ByteWriter w;
  for (const AdvAccessRecord& r : records) {
    w.put(r.name, sizeof r.name);
    w.u8(r.state);
  }
  std::vector<uint8_t> image = w.take();
  // Scrambling works on whole groups of 4 bytes: of 99 bytes the first 96 are scrambled and the
  // last 3 stay plain. The parser must use the same rounding.
  AdvDataScramble(image.data(), image.size() & ~size_t(3));
  return image;
}

std::vector<AdvAccessRecord> AdvAccessParse(std::vector<uint8_t> image) {
  // Works in place on the caller's copy, which is why image is taken by value.
  AdvDataUnscramble(image.data(), image.size() & ~size_t(3));
  std::vector<AdvAccessRecord> out;
  plat::ByteReader r(image);
  while (r.fits(kAdvAccessRecordBytes)) {
    AdvAccessRecord rec{};
    r.get(rec.name, sizeof rec.name);
    rec.state = r.u8();
    out.push_back(rec);
  }
  return out;
}

AdvAccessRecord* AdvEntryListFind(AdvTaskData* td, std::string_view name) {
  KivListNode* list = td->access.list;
  if (!list) return nullptr;
  // Cuts the view to 32 bytes before looking for a terminator, so nothing beyond the view is read.
  // A longer name is therefore compared by its first 32 bytes.
  size_t len = std::min<size_t>(name.size(), 32);
  len = strnlen(name.data(), len);
  // The list pointer is a head node without a record; the entries start at its next.
  for (KivListNode* n = list->next; n; n = n->next) {
    auto* rec = reinterpret_cast<AdvAccessRecord*>(n->data);
    if (!rec) continue;
    // Equal lengths are required, so "abc" does not match "abcd". A name that fills all 32 bytes
    // has no terminator.
    if (strnlen(rec->name, 32) == len && std::memcmp(rec->name, name.data(), len) == 0) return rec;
  }
  return nullptr;
}

int AdvEntryListAdd(AdvTaskData* td, std::string_view name, uint8_t state) {
  size_t len = strnlen(name.data(), name.size());
  // Longer names are refused here, not cut as in AdvEntryListFind. Duplicates are not looked for.
  if (len > 32 || !td->access.list) return 0;
  auto* rec = static_cast<AdvAccessRecord*>(gKiv.KivMemoryAlloc(sizeof(AdvAccessRecord), KIV_MEM_ZERO));
  // Once pushed, the record belongs to the list; if the push fails it is freed here. The list
  // keeps the address, so filling the record afterwards is enough.
  if (!rec || !gKiv.KivListPush(td->access.list, reinterpret_cast<uintptr_t>(rec), 0)) {
    if (rec) gKiv.KivMemoryFree(rec);
    AdvUi()->MessageBox(SJIS("メモリが不足している可能性があります。[]"),
                        AdvBoot().productName, AdvBoxKind::Ok, AdvBoxIcon::Warning, true);
    return 0;
  }
  // The block came zeroed, so a shorter name is already terminated.
  std::memcpy(rec->name, name.data(), len);
  rec->state = state;
  return 1;
}

void AdvEntryListFree(AdvTaskData* td) {
  KivListNode* list = td->access.list;
  if (!list) return;
  while (list->next) {
    // The list stores addresses as integers, so each record is popped and freed before the list
    // itself is released.
    void* rec = reinterpret_cast<void*>(gKiv.KivListPopFirst(list));
    if (rec) gKiv.KivMemoryFree(rec);
  }
  gKiv.KivListRelease(list);
  td->access.list = nullptr;
}

void AdvAccessDataRead(AdvTaskData* td) {
  // Created before the file is tried, so entries can be added even when there is no access.dat.
  if (!td->access.list) td->access.list = gKiv.KivListCreate();
  std::vector<uint8_t> image;
  if (!AdvReadFile(SavePath("access.dat"), &image, 64u << 20) || image.empty()) return;
  if (const size_t rest = image.size() % kAdvAccessRecordBytes) {
    PLAT_WARN("access.dat: %zu bytes after the last whole record are left out", rest);
  }
  // Records are added at the front: add them last first so the list keeps the file's order.
  std::vector<AdvAccessRecord> records = AdvAccessParse(std::move(image));
  // With A and B in the file, B is added first and A goes in front of it, giving A, B again.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    AdvEntryListAdd(td, std::string_view(it->name, 32), it->state);
  }
}

int AdvAccessDataWrite(AdvTaskData* td) {
  KivListNode* list = td->access.list;
  if (!list) return 0;
  std::vector<AdvAccessRecord> records;
  for (KivListNode* n = list->next; n; n = n->next) {
    // Records are copied in list order, which AdvAccessDataRead restores. An empty list writes an
    // empty file, which reads back as no entries.
    if (n->data) records.push_back(*reinterpret_cast<AdvAccessRecord*>(n->data));
  }
  std::vector<uint8_t> image = AdvAccessImage(records);
  return AdvWriteFile(SavePath("access.dat"), image.data(), image.size()) ? 1 : 0;
}
