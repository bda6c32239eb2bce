// Start-up settings of the program and the pieces of the start sequence: the version file, the
// Comments flags, the resolution table, config.dat, the command-line switches, archive.dat,
// System.ini, the script stamp check, the save-data deletion, the folder checks and the
// single-instance lock.
//
// Everything here runs on the main thread during start-up and shut-down, except the readers of
// AdvBoot(), which any thread may call once start-up has finished.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiv_core.h"

struct AdvBootSettings {
  uint8_t fixedFullScreen;      // Comments "-DISWND"
  uint8_t skipSingleInstance;   // Comments "-BOOT2SKIP"
  uint8_t movieSkip;            // switch "/MOVIESKIP"
  int32_t rubyEnabled;          // 0 with " -RUBY"
  int32_t graphicPositionAspect;  // 0 with " -GRPOS"
  int32_t screenHeight;
  int32_t resolutionIndex;
  int32_t screenWidth;
  char companyName[260];
  char companySubName[260];
  char productName[260];
  char exeFileName[260];
  char saveFolder[260];         // no trailing separator
  uint8_t skipInstallerIni;     // Comments " -DL"
  uint8_t saveFolderShared;     // another game holds the save folder (started with "-BOOT2SKIP"):
                                // this one leaves the folder's upkeep to that one
};

// The program's settings (static storage).
AdvBootSettings& AdvBoot();
// Defaults: every field zero, rubyEnabled and graphicPositionAspect 1, 1280x720.
void AdvBootReset();

// The game folder (Shift-JIS system path, no trailing separator): the folder of the program as
// started, symbolic links not resolved.
const std::string& AdvGameFolder();
void AdvSetGameFolder(const std::string& sjisFolder);

// Copies `src` into a fixed field, cut at a Shift-JIS character boundary, terminated.
void AdvCopyField(char* dst, size_t size, const std::string& src);

// ---- resolution table and Comments flags -----------------------------------------------------

struct AdvResolution { int32_t windowWidth, windowHeight, screenWidth, screenHeight; };
// Row `index`; an index outside 0-8 gives 1280x720.
AdvResolution AdvResolutionRow(int32_t index);

// Applies the Comments words (case-sensitive substring matches; the leading blank belongs to the
// word) to the settings: resolution index, ruby, graphic position, installer-ini mark, single
// instance, fixed full screen. Does not call the library.
void AdvApplyComments(const char* comments, AdvBootSettings* b);

// ---- version file ----------------------------------------------------------------------------

struct AdvVersionInfo {
  std::string companyName;      // Shift-JIS, verbatim
  std::string productName;
  std::string originalFilename;
  std::string comments;
  bool hasComments = false;
};

// Result codes of the version reader; each maps to its message.
enum AdvVersionError : int {
  kAdvVersionOk = 0,
  kAdvVersionNoFile = 1,        // [0x0001]
  kAdvVersionUnreadable = 2,    // [0x0002]: read error, or text not convertible
  kAdvVersionNoEntries = 3,     // [0x0003]: no "Key=value" line at all
  kAdvVersionNoCompany = 4,     // [0x0004]
  kAdvVersionNoProduct = 6,     // [0x0006]
  kAdvVersionNoExeName = 7,     // [0x0007]
};

// Parses the UTF-8 text of a version file: lines "CompanyName=", "ProductName=",
// "OriginalFilename=", "Comments="; a value is the bytes after the first '=' up to the line end
// (CR and LF removed), not trimmed, converted to Shift-JIS. Section lines and unknown keys are
// ignored; a UTF-8 byte-order mark is skipped. Returns a code of AdvVersionError.
int AdvParseVersionText(const std::string& utf8, AdvVersionInfo* out);

// The message (Shift-JIS) for a version error code; caption "起動エラー".
std::string AdvVersionErrorMessage(int code);

// Reads "<program path>.version" (host path) and fills the settings' company, sub-name, product
// and exe name and applies the Comments flags. Returns kAdvVersionOk or an error code (no
// message shown).
int AdvReadVersionFile(const std::string& hostVersionPath, AdvBootSettings* b);

// ---- config.dat -------------------------------------------------------------------------------

inline constexpr size_t kAdvConfigBytes = 36;
inline constexpr int32_t kAdvMinTrackWidth = 136;
inline constexpr int32_t kAdvMinTrackHeight = 39;
inline constexpr int32_t kAdvMaxWindowSide = 16384;

// The nine fields as 36 little-endian bytes (movieField is written in the last place).
std::vector<uint8_t> AdvConfigBytes(const KivSystemParameters& p, int32_t movieField);
// Applies a 36-byte record to the parameters. False (nothing changed) unless exactly 36 bytes.
// A width or height below the minimum tracking size or above 16384 becomes the screen size; a
// negative adapter index becomes 0.
bool AdvConfigApply(const std::vector<uint8_t>& data, const AdvBootSettings& b,
                    KivSystemParameters* p);
// Centres the window of the record's size, stores the position in the record and writes a fresh
// config.dat (last field 1). False when the file cannot be written.
bool AdvConfigCreate(const std::string& path, KivSystemParameters* p);
// The desktop size for the full-screen decision: the library's answer, or (while its window
// family is absent) the size implied by KivDefaultCreate's centred default position.
void AdvDesktopSizeForStart(int32_t* width, int32_t* height);
// Reads config.dat of the save folder into the record, or writes a fresh one.
void AdvConfigLoad(KivSystemParameters* p);
// Writes config.dat from the live parameters with 0x8 set in the flags word. Shows the failure
// message when the write fails.
bool AdvConfigSave();

// ---- command-line switches ------------------------------------------------------------------

// Every '/' starts a switch compared by prefix, case-sensitively: MOVIESKIP, DIB (clear 0x8), VS
// (wait mode 0), NA (clear 0x1), DX (set 0x8). Scanning resumes after a recognised word.
void AdvApplySwitches(const char* commandLine, AdvBootSettings* b, KivSystemParameters* p);

// ---- archive.dat -----------------------------------------------------------------------------

// The names of row `row` of an archive.dat text (rows split at ',', CR, LF, blank and tab
// removed, names split at '|', empty names dropped). False when the row does not exist.
bool AdvArchiveRow(const std::string& text, int row, std::vector<std::string>* names);
// Registers the search paths of row `row` (the game folder, "data", then the row's names, so
// the later names are searched first). Returns 1, or 0 after a message (no message when `quiet`:
// the early set-up that only serves System.ini leaves the reporting to the set-up after KivInit).
int AdvArchiveSetup(int row, bool quiet = false);

// ---- System.ini ----------------------------------------------------------------------------

// Splits "main/sub" (tabs removed from each part) into the two company fields.
void AdvSplitCompany(const std::string& value, AdvBootSettings* b);
// Trims blanks, tabs, LF, CR, FF and VT at both ends.
std::string AdvTrim(const std::string& s);
// The System.ini overrides ([initialize] PRODUCT_NAME, COMPANY_NAME), then exeFileName = the
// program's own file name.
void AdvReadSystemIni(const std::string& exeFileName);

// ---- script stamp and save data -------------------------------------------------------------

enum AdvStampResult { kAdvStampMatch, kAdvStampMismatch, kAdvStampNoScript };
// Compares the u32 at offset 2 of system.dat (save folder) with the u32 at offset 4 of
// Script.src (file lookup). No system.dat, or one too short to hold a stamp: match (nothing to
// protect, the system data reader replaces it). No readable Script.src: kAdvStampNoScript.
AdvStampResult AdvCheckScriptStamp();
// Deletes the regular files of the save folder whose names end exactly in ".dat" or ".jpg".
// False when the folder cannot be listed.
bool AdvDeleteSaveData();

// ---- folders -------------------------------------------------------------------------------

enum AdvFolderCheck { kAdvFolderOk, kAdvFolderTooLong, kAdvFolderNotSjis };
// Checks the program path (Shift-JIS form, '?' where a character has none): 260 bytes or more is
// too long; a '?' outside a two-byte character (lead 0x80-0x9F, 0xE0-0xEF) in the folder part
// is refused.
AdvFolderCheck AdvCheckProgramPath(const std::string& sjisPath);
// Creates the folder level by level: the path must begin with '/', be at most 260 bytes, and
// each level must be created or already be a folder. False on the first failure.
bool AdvCreateFolderLevels(const std::string& sjisPath);

// ---- single instance -------------------------------------------------------------------------

// One copy per product: a local socket of the abstract namespace named after the product and
// the runtime folder ($XDG_RUNTIME_DIR, else the temporary folder), so each session has its own;
// nothing is written to disk and the kernel lets it go when the process ends. Returns the
// descriptor, or -1 when another process holds it (-2 when no socket can be had: the check is
// then skipped).
int AdvProductLock(const char* productSjis);
// One game per save folder: the lock is held on the save folder itself (an flock on the
// folder's own descriptor, released by the kernel when the process ends), so it leaves no file
// behind and holds whatever the runtime folder. Returns the descriptor, or -1 when another
// process holds it (-2 when the folder cannot be opened or locked: the check is then skipped).
int AdvInstanceLock(const std::string& saveFolderSjis);
// Lets either lock go (-1 and -2 are no lock).
void AdvInstanceUnlock(int fd);
