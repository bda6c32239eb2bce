// Start-up settings and the pieces of the start sequence.
#include "ostrel/engine/boot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ostrel/engine/engine_io.h"
#include "ostrel/engine/ini_reader.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/ui.h"
#include "ostrel/engine/util.h"
#include "platform/log.h"
#include "platform/bytes.h"
#include "platform/fs.h"
#include "platform/sjis.h"

namespace {

AdvBootSettings gBoot;
std::string gGameFolder;

struct CommentFlag {
  const char* word;
  int32_t index;
};
// Tried in this order; the first word found sets the resolution index.
constexpr CommentFlag kResolutionWords[] = {
    {" SVGA", 2}, {" VGA", 1}, {" W600P", 3}, {" FHD", 5}};

// Indexed by the resolution index: the word " FHD" gives 5, which is the 1920 by 1080 row. Rows 0
// and 4 are equal.
constexpr AdvResolution kResolutions[9] = {
    {1280, 720, 1280, 720},   {640, 480, 640, 480},     {800, 600, 800, 600},
    {960, 600, 960, 600},     {1280, 720, 1280, 720},   {1920, 1080, 1920, 1080},
    {2560, 1440, 2560, 1440}, {3840, 2160, 3840, 2160}, {7680, 4320, 7680, 4320}};

}  // namespace


AdvBootSettings& AdvBoot() { return gBoot; }

// The memset also clears the folder fields, and it requires a record of plain data: a member such
// as std::string would be corrupted by it.
void AdvBootReset() {
  std::memset(&gBoot, 0, sizeof gBoot);
  gBoot.rubyEnabled = 1;
  gBoot.graphicPositionAspect = 1;
  gBoot.screenWidth = 1280;
  gBoot.screenHeight = 720;
}

const std::string& AdvGameFolder() { return gGameFolder; }
void AdvSetGameFolder(const std::string& sjisFolder) { gGameFolder = sjisFolder; }

void AdvCopyField(char* dst, size_t size, const std::string& src) {
  if (size == 0) return;
  // A source that does not fit is cut at a character boundary, leaving room for the zero. With
  // size 8 and a two-byte character at bytes 6 and 7, the cut falls at 6, not in the middle of the
  // character.
  size_t n = src.size() < size ? src.size() : plat::sjis::BoundaryAtOrBefore(src, size - 1);
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

AdvResolution AdvResolutionRow(int32_t index) {
  if (index < 0 || index > 8) return kResolutions[0];
  return kResolutions[index];
}

void AdvApplyComments(const char* comments, AdvBootSettings* b) {
  if (comments == nullptr) return;
  // The leading space is part of each word, so " SVGA" is not mistaken for " VGA". It also means
  // that a word at the very start of the comments is not found.
  for (const CommentFlag& f : kResolutionWords) {
    if (std::strstr(comments, f.word) != nullptr) {
      b->resolutionIndex = f.index;
      break;
    }
  }
  if (std::strstr(comments, " -RUBY")) b->rubyEnabled = 0;
  if (std::strstr(comments, " -GRPOS")) b->graphicPositionAspect = 0;
  if (std::strstr(comments, " -DL")) b->skipInstallerIni = 1;
  // This word and the next are searched without a leading space, so they also match at the start
  // of the text.
  if (std::strstr(comments, "-BOOT2SKIP")) b->skipSingleInstance = 1;
  if (std::strstr(comments, "-DISWND")) b->fixedFullScreen = 1;
}

// ---- version file ----------------------------------------------------------------------------

int AdvParseVersionText(const std::string& utf8, AdvVersionInfo* out) {
  *out = AdvVersionInfo();
  size_t pos = 0;
  if (utf8.compare(0, 3, UTF8("\xEF\xBB\xBF")) == 0) pos = 3;
  bool haveCompany = false, haveProduct = false, haveExe = false, anyEntry = false;
  while (pos < utf8.size()) {
    size_t eol = utf8.find('\n', pos);
    if (eol == std::string::npos) eol = utf8.size();
    std::string line = utf8.substr(pos, eol - pos);
    // On a last line without a newline this puts pos one past the size, which ends the loop.
    pos = eol + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    size_t eq = line.find('=');
    // A line without '=' is skipped and does not count as an entry. The first '=' splits the line,
    // so the value may contain more of them.
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value;
    // One value that cannot be converted fails the whole text, even under a key that is not used
    // here.
    if (!plat::sjis::FromUtf8(line.substr(eq + 1), &value)) return kAdvVersionUnreadable;
    anyEntry = true;
    // The first occurrence of a key wins; later duplicates are ignored.
    if (key == "CompanyName" && !haveCompany) {
      out->companyName = value;
      haveCompany = true;
    } else if (key == "ProductName" && !haveProduct) {
      out->productName = value;
      haveProduct = true;
    } else if (key == "OriginalFilename" && !haveExe) {
      out->originalFilename = value;
      haveExe = true;
    } else if (key == "Comments" && !out->hasComments) {
      out->comments = value;
      out->hasComments = true;
    }
  }
  // With several names missing, the first in this order decides the code. Comments are optional
  // and have no code of their own.
  if (!anyEntry) return kAdvVersionNoEntries;
  if (!haveCompany) return kAdvVersionNoCompany;
  if (!haveProduct) return kAdvVersionNoProduct;
  if (!haveExe) return kAdvVersionNoExeName;
  return kAdvVersionOk;
}

std::string AdvVersionErrorMessage(int code) {
  switch (code) {
    case kAdvVersionNoFile: return SJIS("ファイル情報が見つかりませんでした。[0x0001]");
    case kAdvVersionUnreadable: return SJIS("ファイル情報が見つかりませんでした。[0x0002]");
    case kAdvVersionNoEntries: return SJIS("ファイル情報が見つかりませんでした。[0x0003]");
    case kAdvVersionNoCompany:
      return SJIS("ファイル情報に会社名が見つかりませんでした。[0x0004]");
    case kAdvVersionNoProduct:
      return SJIS("ファイル情報に製品名が見つかりませんでした。[0x0006]");
    case kAdvVersionNoExeName:
      return SJIS("ファイル情報に実行ファイル名が見つかりませんでした。[0x0007]");
  }
  // Codes without a case of their own, kAdvVersionOk among them, end up with the out-of-memory
  // text.
  return SJIS("メモリが不足しています。");
}

// Splits "Name/Sub" into the two company fields. A part that is absent or empty stays an empty
// string, and the copies at the end then overwrite the old field with it.
void AdvSplitCompany(const std::string& value, AdvBootSettings* b) {
  char field[520];
  std::string parts[2];
  for (int i = 0; i < 2; ++i) {
    if (AdvStrGetField(field, sizeof field, value.c_str(), i, '/') > 0) {
      std::string s = field;
      std::string kept;
      for (size_t k = 0; k < s.size();) {
        // Walking by whole characters keeps both bytes of a two-byte character together; just the
        // single-byte tab is dropped.
        size_t len = plat::sjis::CharLen(s, k);
        if (!(len == 1 && s[k] == '\t')) kept.append(s, k, len);
        k += len;
      }
      parts[i] = kept;
    }
  }
  AdvCopyField(b->companyName, sizeof b->companyName, parts[0]);
  AdvCopyField(b->companySubName, sizeof b->companySubName, parts[1]);
}

// The four names are cleared first, so a failure leaves them empty rather than stale. The record
// is filled only after the whole text has parsed, so a refused file does not change the
// comment-driven settings either.
int AdvReadVersionFile(const std::string& hostVersionPath, AdvBootSettings* b) {
  std::memset(b->companyName, 0, sizeof b->companyName);
  std::memset(b->companySubName, 0, sizeof b->companySubName);
  std::memset(b->productName, 0, sizeof b->productName);
  std::memset(b->exeFileName, 0, sizeof b->exeFileName);
  struct stat st;
  if (::stat(hostVersionPath.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? kAdvVersionNoFile : kAdvVersionUnreadable;
  }
  // Folders, devices and files above 1 MiB are refused before anything is read into memory.
  if (!S_ISREG(st.st_mode) || st.st_size > (1 << 20)) return kAdvVersionUnreadable;
  FILE* f = std::fopen(hostVersionPath.c_str(), "rb");
  if (!f) return kAdvVersionUnreadable;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // fread returns 0 both at the end and on an error, so the error flag tells them apart. It has to
  // be read before the stream is closed.
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) return kAdvVersionUnreadable;
  AdvVersionInfo info;
  int rc = AdvParseVersionText(text, &info);
  if (rc != kAdvVersionOk) return rc;
  AdvSplitCompany(info.companyName, b);
  AdvCopyField(b->productName, sizeof b->productName, info.productName);
  AdvCopyField(b->exeFileName, sizeof b->exeFileName, info.originalFilename);
  if (info.hasComments) AdvApplyComments(info.comments.c_str(), b);
  return kAdvVersionOk;
}

// ---- config.dat -------------------------------------------------------------------------------

namespace {

// The desktop size: the library's answer, or (before its window family exists) the size that
// KivDefaultCreate's centred default position implies.
void DesktopSize(int32_t* w, int32_t* h) {
  KivRect r{};
  // The binding is tested before the call, and a rectangle without width counts as no answer.
  if (AdvKivHas("KivGetDesktopRect") && gKiv.KivGetDesktopRect(&r) && r.right > r.left) {
    *w = r.right - r.left;
    *h = r.bottom - r.top;
    return;
  }
  // Undoes the centring of a 1280 by 720 window: a default position of 320, 180 gives 320 * 2 +
  // 1280 = 1920 and 180 * 2 + 720 = 1080.
  KivSystemParameters d{};
  gKiv.KivDefaultCreate(&d);
  *w = d.windowX * 2 + 1280;
  *h = d.windowY * 2 + 720;
}

void CenterWindow(int32_t width, int32_t height, int32_t* x, int32_t* y) {
  int32_t centre[2] = {0, 0};
  if (AdvKivHas("KivWindowGetPosCenter") && gKiv.KivWindowGetPosCenter(centre, width, height)) {
    *x = centre[0];
    *y = centre[1];
    return;
  }
  int32_t dw, dh;
  // A 1280-wide window on a 1920-wide desktop lands at 320. A window larger than the desktop gets
  // a negative position.
  DesktopSize(&dw, &dh);
  *x = (dw - width) >> 1;
  *y = (dh - height) >> 1;
}

std::string ConfigPath() { return AdvJoinPath(AdvBoot().saveFolder, "config.dat"); }

}  // namespace

void AdvDesktopSizeForStart(int32_t* w, int32_t* h) { DesktopSize(w, h); }

// The order of these nine 4-byte fields is the file format, and AdvConfigApply reads them back in
// the same order, so the two must change together. The movie field is a separate argument because
// a new file stores 1 whatever the parameters hold.
std::vector<uint8_t> AdvConfigBytes(const KivSystemParameters& p, int32_t movieField) {
  plat::ByteWriter w;
  w.s32(p.windowX);
  w.s32(p.windowY);
  w.s32(p.windowWidth);
  w.s32(p.windowHeight);
  w.u32(p.systemFlags);
  w.s32(p.adapterIndex);
  w.s32(p.aspectMode);
  w.s32(p.waitMode);
  w.s32(movieField);
  return w.take();
}

bool AdvConfigApply(const std::vector<uint8_t>& data, const AdvBootSettings& b,
                    KivSystemParameters* p) {
  // Leaves p untouched when the size is wrong.
  if (data.size() != kAdvConfigBytes) return false;
  plat::ByteReader r(data);
  p->windowX = r.s32();
  p->windowY = r.s32();
  p->windowWidth = r.s32();
  p->windowHeight = r.s32();
  p->systemFlags = r.u32();
  p->adapterIndex = r.s32();
  p->aspectMode = r.s32();
  p->waitMode = r.s32();
  p->wmvEnabled = r.s32();
  // A bad size or adapter index is replaced on its own, so the other settings in the file survive.
  if (p->windowWidth < kAdvMinTrackWidth || p->windowWidth > kAdvMaxWindowSide) {
    PLAT_WARN("config.dat: window width %d is out of range; %d is used", p->windowWidth, b.screenWidth);
    p->windowWidth = b.screenWidth;
  }
  if (p->windowHeight < kAdvMinTrackHeight || p->windowHeight > kAdvMaxWindowSide) {
    PLAT_WARN("config.dat: window height %d is out of range; %d is used", p->windowHeight, b.screenHeight);
    p->windowHeight = b.screenHeight;
  }
  if (p->adapterIndex < 0) {
    PLAT_WARN("config.dat: adapter index %d is out of range; 0 is used", p->adapterIndex);
    p->adapterIndex = 0;
  }
  return true;
}

// Centres the window from the size already in p, so the caller must have set the size. The new
// position stays in p even when the write fails.
bool AdvConfigCreate(const std::string& path, KivSystemParameters* p) {
  int32_t x = 0, y = 0;
  CenterWindow(p->windowWidth, p->windowHeight, &x, &y);
  p->windowX = x;
  p->windowY = y;
  std::vector<uint8_t> bytes = AdvConfigBytes(*p, 1);
  return AdvWriteFile(path, bytes.data(), bytes.size());
}

void AdvConfigLoad(KivSystemParameters* p) {
  // A file that yields its 36 bytes is used (anything after them is not read);
  // a shorter or unreadable one is replaced by a fresh file.
  const std::string path = ConfigPath();
  const int64_t size = plat::fs::FileSize(path);
  // A negative size means there is no usable file; a new one is then written without a warning.
  if (size >= 0) {
    std::vector<uint8_t> data(kAdvConfigBytes);
    bool read = false;
    if (size >= static_cast<int64_t>(kAdvConfigBytes)) {
      const int fd = plat::fs::OpenRead(path);
      read = fd >= 0 && plat::fs::ReadExact(fd, data.data(), data.size());
      if (fd >= 0) close(fd);
    }
    if (read && AdvConfigApply(data, AdvBoot(), p)) return;
    PLAT_WARN("config.dat: %lld bytes, not the %zu it needs; a new one is written", static_cast<long long>(size),
              static_cast<size_t>(kAdvConfigBytes));
  }
  // The result is ignored: start-up continues with the centred window even if the file could not
  // be written.
  AdvConfigCreate(path, p);
}

bool AdvConfigSave() {
  KivSystemParameters p{};
  gKiv.KivGetSystemParameters(&p);
  // Set in the local copy only, so a run started with /DIB does not store its cleared 3D flag for
  // the next start.
  p.systemFlags |= KIV_SYSFLAG_3D;
  std::vector<uint8_t> bytes = AdvConfigBytes(p, p.wmvEnabled);
  std::string path = ConfigPath();
  if (AdvWriteFile(path, bytes.data(), bytes.size())) return true;
  // errno still belongs to the failed write here, so no other call may come between the two. These
  // three causes return without a message box.
  if (errno == ENOENT || errno == EACCES || errno == EROFS) return false;  // cannot be created
  std::string msg = SJIS("コンフィグ情報の保存に失敗しました。\n") + path;
  AdvUi()->MessageBox(msg.c_str(), SJIS("エラー報告"), AdvBoxKind::Ok,
                      AdvBoxIcon::Warning, true);
  return false;
}

// ---- switches ----------------------------------------------------------------------------------

void AdvApplySwitches(const char* commandLine, AdvBootSettings* b, KivSystemParameters* p) {
  if (commandLine == nullptr) return;
  const char* s = commandLine;
  while ((s = std::strchr(s, '/')) != nullptr) {
    // Stepping past the slash lets the search move on after an unknown switch.
    ++s;
    if (std::strncmp(s, "MOVIESKIP", 9) == 0) {
      b->movieSkip = 1;
      s += 9;
    } else if (std::strncmp(s, "DIB", 3) == 0) {
      p->systemFlags &= ~KIV_SYSFLAG_3D;
      s += 3;
    } else if (std::strncmp(s, "VS", 2) == 0) {
      p->waitMode = 0;
      s += 2;
    } else if (std::strncmp(s, "NA", 2) == 0) {
      p->systemFlags &= ~KIV_SYSFLAG_RUN_INACTIVE;
      s += 2;
    } else if (std::strncmp(s, "DX", 2) == 0) {
      p->systemFlags |= KIV_SYSFLAG_3D;
      s += 2;
    }
  }
}

// ---- archive.dat -------------------------------------------------------------------------------

bool AdvArchiveRow(const std::string& text, int row, std::vector<std::string>* names) {
  names->clear();
  if (row < 0) return false;
  size_t start = 0;
  for (int r = 0; r < row; ++r) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) return false;
    start = comma + 1;
  }
  size_t end = text.find(',', start);
  std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The zero-terminated buffer ends the text at a zero byte.
  size_t zero = line.find('\0');
  if (zero != std::string::npos) line.resize(zero);
  // Blanks are removed inside names as well as around them, and line breaks after a comma do not
  // become part of the next row's first name.
  line.resize(AdvStrRemoveChars(line.data(), "\r\n \t", line.size()));
  size_t p = 0;
  while (p <= line.size()) {
    size_t bar = line.find('|', p);
    std::string name = line.substr(p, bar == std::string::npos ? std::string::npos : bar - p);
    // Empty names are skipped, so "a||b" yields two. An empty row therefore succeeds with an empty
    // list.
    if (!name.empty()) names->push_back(name);
    if (bar == std::string::npos) break;
    p = bar + 1;
  }
  return true;
}

namespace {

void ArchiveMessage(const char* text) {
  AdvUi()->MessageBox(text, "error", AdvBoxKind::Ok, AdvBoxIcon::Warning, true);
}

// Search folders are registered as absolute paths under the game folder, so lookups find the
// game's files whatever folder the library takes for its base.
void AddSearchPath(const std::string& name) {
  // Without a game folder the name is registered as it stands, relative.
  std::string path = AdvGameFolder().empty() ? name : AdvJoinPath(AdvGameFolder(), name.c_str());
  gKiv.KivSystemPathSet(path.c_str());
}

}  // namespace

int AdvArchiveSetup(int row, bool quiet) {
  // A failure returns 0 either way; quiet only suppresses the message box.
  auto fail = [quiet](const char* text) {
    if (!quiet) ArchiveMessage(text);
    return 0;
  };
  // The game folder and "data" are registered before archive.dat is loaded, because the fallback
  // below looks for it through the search folders.
  if (!AdvGameFolder().empty()) gKiv.KivSystemPathSet(AdvGameFolder().c_str());
  AddSearchPath("data");
  std::vector<uint8_t> data;
  bool found = false;
  for (const char* sub : {"data/archive.dat", "csv/archive.dat"}) {
    std::string path = AdvJoinPath(AdvGameFolder(), sub);
    if (plat::fs::FileExists(path)) {
      found = true;
      // The first file that exists decides: if it cannot be read, the setup fails without trying
      // the csv folder.
      if (!AdvReadFile(path, &data, kAdvMaxDataBytes)) {
        return fail("ArchiveData Read Fail");
      }
      break;
    }
  }
  if (!found) {
    // Not loose: it may lie in an archive of a search folder.
    if (!AdvLoadDataFile("archive.dat", &data, kAdvMaxDataBytes)) return fail("ArchiveData Fail");
  }
  std::string text(data.begin(), data.end());
  std::vector<std::string> names;
  if (!AdvArchiveRow(text, row, &names)) {
    return fail("ArchiveData Read Fail");
  }
  for (const std::string& name : names) {
    AddSearchPath(name);
    // Touch the archive once (its first four bytes), as the lookup will read it anyway.
    std::string pac = name + ".pac";
    uint8_t head[4];
    // The result is dropped, so a name without a readable .pac does not fail the setup.
    AdvReadDataFileAt(pac.c_str(), 0, head, sizeof head);
  }
  return 1;
}

// ---- System.ini ---------------------------------------------------------------------------------

std::string AdvTrim(const std::string& s) {
  // None of these bytes can be the second byte of a Shift-JIS character, which starts at 0x40, so
  // testing single bytes is enough.
  const char* ws = " \t\n\r\f\v";
  size_t a = s.find_first_not_of(ws);
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

// Non-blank values replace the names already in gBoot, and missing or blank ones keep them.
// AdvReadVersionFile clears the same fields, so when it fills gBoot it has to run before this.
void AdvReadSystemIni(const std::string& exeFileName) {
  std::string path = AdvIniResolvePath("System.ini");
  std::string product, company;
  if (AdvIniGetValue("PRODUCT_NAME", "initialize", &product, path.c_str())) {
    product = AdvTrim(product);
    if (!product.empty()) AdvCopyField(gBoot.productName, sizeof gBoot.productName, product);
  }
  if (AdvIniGetValue("COMPANY_NAME", "initialize", &company, path.c_str())) {
    company = AdvTrim(company);
    if (!company.empty()) AdvSplitCompany(company, &gBoot);
  }
  // A name that would not fit with its terminator is left out entirely, and the earlier one stays.
  if (exeFileName.size() < sizeof gBoot.exeFileName) {
    AdvCopyField(gBoot.exeFileName, sizeof gBoot.exeFileName, exeFileName);
  }
}

// ---- script stamp and save data -------------------------------------------------------------

AdvStampResult AdvCheckScriptStamp() {
  std::string sys = AdvJoinPath(AdvBoot().saveFolder, "system.dat");
  int fd = plat::fs::OpenRead(sys);
  // With no system.dat, or one too short to hold a stamp, there is nothing to contradict the
  // script, so the answer is a match.
  if (fd < 0) return kAdvStampMatch;
  uint8_t b[4];
  bool have = plat::fs::ReadExactAt(fd, b, 4, 2);
  ::close(fd);
  if (!have) return kAdvStampMatch;
  uint32_t saved = plat::ByteReader(b, 4).u32();
  uint8_t s[4];
  // The stamp lies at byte 4 of the script but at byte 2 of system.dat.
  if (!AdvReadDataFileAt("Script.src", 4, s, 4)) return kAdvStampNoScript;
  uint32_t script = plat::ByteReader(s, 4).u32();
  return saved == script ? kAdvStampMatch : kAdvStampMismatch;
}

// Returns false only when the folder cannot be listed; a file that could not be removed does not
// change the result.
bool AdvDeleteSaveData() {
  std::string folder = AdvBoot().saveFolder;
  std::vector<std::string> names;
  if (!plat::fs::ListFolder(folder, &names)) return false;
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    size_t n = name.size();
    // The extension test is case-sensitive. It also covers config.dat, which lies in the same
    // folder, so the window settings go with the saves.
    bool data = n >= 4 && (name.compare(n - 4, 4, ".dat") == 0 || name.compare(n - 4, 4, ".jpg") == 0);
    if (!data) continue;
    std::string path = AdvJoinPath(folder, name.c_str());
    if (!plat::fs::FileExists(path)) continue;  // folders and other non-files stay
    plat::fs::Remove(path);
  }
  return true;
}

// ---- folders ---------------------------------------------------------------------------------

AdvFolderCheck AdvCheckProgramPath(const std::string& sjisPath) {
  if (sjisPath.size() >= 260) return kAdvFolderTooLong;
  size_t sep = plat::sjis::FindLastSeparator(sjisPath);
  // Only the folder part is examined; a '?' in the program's own file name passes. A path without
  // a separator has an empty folder and is accepted.
  std::string folder = sep == std::string::npos ? std::string() : sjisPath.substr(0, sep);
  for (size_t i = 0; i < folder.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(folder[i]);
    if ((c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) {
      ++i;  // the trail byte goes with it
      continue;
    }
    if (c == '?') return kAdvFolderNotSjis;
  }
  return kAdvFolderOk;
}

// Creates the missing levels of an absolute path from the top down. If one fails, those already
// made stay.
bool AdvCreateFolderLevels(const std::string& sjisPath) {
  if (sjisPath.empty() || sjisPath.size() > 260 || (sjisPath[0] != '/' && sjisPath[0] != '\\')) {
    return false;
  }
  bool afterName = false;  // a name character precedes position i
  // Runs one step past the last byte so that the final level is made too: "/a/b" creates "/a" at i
  // = 2 and "/a/b" at i = 4.
  for (size_t i = 1; i <= sjisPath.size();) {
    bool end = i == sjisPath.size();
    size_t step = end ? 1 : plat::sjis::CharLen(sjisPath, i);
    // The second byte of a two-byte character can equal a backslash, so only a single-byte
    // character counts as a separator.
    bool sep = !end && step == 1 && (sjisPath[i] == '/' || sjisPath[i] == '\\');
    if ((sep || end) && afterName) {
      std::string level = sjisPath.substr(0, i);
      if (!plat::fs::FolderExists(level) && !plat::fs::CreateFolder(level)) return false;
    }
    afterName = !sep;
    i += step;
  }
  return true;
}

// ---- single instance -----------------------------------------------------------------------

int AdvProductLock(const char* productSjis) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string key;
  if (dir && *dir == '/') {
    key = dir;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    key = (tmp && *tmp == '/') ? tmp : "/tmp";
  }
  // The zero byte keeps folder and product apart: "/a" with "bc" and "/ab" with "c" would
  // otherwise give the same key.
  key += '\0';
  key += productSjis;
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (char c : key) {
    // Without the cast, a Shift-JIS byte above 0x7F could be sign-extended and alter the upper
    // bits of the hash.
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The first byte 0 puts the name in the abstract namespace.
  const int n = std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "ostrel-%016llx",
                              static_cast<unsigned long long>(h));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -2;
  // An abstract name is delimited by the address length, not by a zero, so the length covers the
  // leading zero byte and the n characters. Passing the full structure size would make the
  // trailing zeros part of the name.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n)) != 0) {
    // Saved first because close may overwrite errno.
    int e = errno;
    ::close(fd);
    return e == EADDRINUSE ? -1 : -2;
  }
  return fd;
}

// Locks the save folder itself, so no lock file is left behind. The folder must already exist;
// otherwise the open fails and the result is -2.
int AdvInstanceLock(const std::string& saveFolderSjis) {
  std::string host;
  if (!plat::fs::ToHostPath(saveFolderSjis, &host)) return -2;
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -2;
  // LOCK_NB makes a held lock fail at once instead of waiting for the other instance to end.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    return e == EWOULDBLOCK ? -1 : -2;
  }
  return fd;
}

// Closing the descriptor releases the lock. The negative results of the lock functions are
// accepted and ignored, so a caller can pass on what it got.
void AdvInstanceUnlock(int fd) {
  if (fd >= 0) ::close(fd);
}
