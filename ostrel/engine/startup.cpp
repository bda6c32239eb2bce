// The program's start and end.
#include "ostrel/engine/startup.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/engine_io.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/save_folder.h"
#include "ostrel/engine/ui.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/host.h"
#include "platform/ini.h"
#include "platform/sjis.h"

namespace {

void StartError(const std::string& textSjis, AdvBoxIcon icon = AdvBoxIcon::Question) {
  AdvUi()->MessageBox(textSjis.c_str(), SJIS("起動エラー"), AdvBoxKind::Ok, icon, true);
}

std::string JoinArgs(int argc, char** argv) {
  std::string s;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) s += ' ';
    s += argv[i];
  }
  return s;
}

bool IsExecutableFile(const std::string& p) { return ::access(p.c_str(), X_OK) == 0; }

// The program works in the game folder; a relative path the user gave in the environment (the
// scripted input, the frame dump folder, the WAV sink) means the folder it was started from.
void AnchorEnvPaths() {
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return;
  auto anchor = [&](const char* name, const char* prefix) {
    const char* v = std::getenv(name);
    const size_t n = std::strlen(prefix);
    if (!v || std::strncmp(v, prefix, n) != 0) return;
    const char* path = v + n;
    if (*path == '\0' || *path == '/') return;
    const std::string full = std::string(prefix) + (std::filesystem::path(cwd) / path).lexically_normal().string();
    ::setenv(name, full.c_str(), 1);
  };
  anchor("KIV_INPUT", "");
  anchor("KIV_DUMP", "");
  anchor("KIV_AUDIO", "wav:");
}

// A second start of the same game: said on stderr and, when the running game keeps a debug
// report, at its end (appended: the running game's log stays whole).
void AlreadyRunning(const char* productSjis) {
  const std::string line = "Ostrel: " + plat::sjis::ToUtf8Lossy(productSjis) +
                           " is already running; this second start ends (exit status 1)";
  std::fprintf(stderr, "%s\n", line.c_str());
  const std::string log = AdvJoinPath(AdvGameFolder(), "_KIV_DEBUG_REPORT_/log.txt");
  const int fd = plat::fs::Open(log, plat::fs::kWrite);
  if (fd < 0) return;
  if (::lseek(fd, 0, SEEK_END) >= 0) plat::fs::WriteAll(fd, (line + "\r\n").data(), line.size() + 2);
  ::close(fd);
}

}  // namespace

std::string AdvProgramPath(const char* argv0) {
  namespace fs = std::filesystem;
  if (argv0 && std::strchr(argv0, '/')) {
    fs::path p(argv0);
    if (p.is_relative()) {
      char cwd[PATH_MAX];
      if (::getcwd(cwd, sizeof cwd)) p = fs::path(cwd) / p;
    }
    return p.lexically_normal().string();
  }
  if (argv0 && *argv0) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!dir.empty() && dir[0] == '/') {
        std::string cand = dir + "/" + argv0;
        if (IsExecutableFile(cand)) return fs::path(cand).lexically_normal().string();
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = '\0';
  return buf;
}

int AdvStartDialog() {
  std::string sys = AdvJoinPath(AdvBoot().saveFolder, "system.dat");
  if (plat::fs::FileExists(sys)) return 0;
  return AdvUi()->StartDialog(AdvBoot().productName) ? 1 : 0;
}

void AdvCreateDebugWindows() {
  static const struct {
    const char* key;
    int id;
    const char* title;
    int kind;
  } kWindows[8] = {{"History", 10, UTF8("履歴"), 1},
                   {"UserMemory", 11, UTF8("ユーザーメモリ"), 3},
                   {"SystemMemory", 12, UTF8("システムメモリ"), 3},
                   {"TempMemory", 13, UTF8("テンポラリメモリ"), 3},
                   {"SE", 14, UTF8("ＳＥチャンネル"), 3},
                   {"BGM", 15, UTF8("ＢＧＭチャンネル"), 3},
                   {"Output", 16, "output", 1},
                   {"BGV", 19, UTF8("ＢＧＶチャンネル"), 3}};
  std::string ini = AdvJoinPath(AdvGameFolder(), "setting.ini");
  bool exists = plat::fs::FileExists(ini);
  for (const auto& w : kWindows) {
    if (plat::ini::GetInt(ini, "DebugWindow", w.key, 1) != 0) {
      gKiv.KivDebugWindowCreate(w.id, plat::sjis::FromUtf8Lossy(w.title).c_str(), w.kind);
    }
  }
  if (!exists) {
    for (const auto& w : kWindows) gKiv.KivDebugWindowToggleControl(static_cast<unsigned>(w.id));
  }
}

int AdvMain(int argc, char** argv) {
  // The termination signals are held blocked from before main (main.cpp) until the frame loop.
  // Scripted answers may also be given under the program's own name.
  const char* answers = std::getenv("OSTREL_UI_ANSWERS");
  if (answers && !std::getenv("KIV_ANSWERS")) ::setenv("KIV_ANSWERS", answers, 1);

  // The game folder: the folder of the program as started. Relative paths of the game resolve
  // against it.
  std::string program = AdvProgramPath(argc > 0 ? argv[0] : nullptr);
  std::string folder = std::filesystem::path(program).parent_path().string();
  std::string exeName = std::filesystem::path(program).filename().string();
  // The library takes the program's folder from here (its own lookup would follow the link).
  if (!program.empty() && program[0] == '/') ::setenv("KIV_PROGRAM_PATH", program.c_str(), 1);
  AnchorEnvPaths();
  // Every game file, the library included, is found from the game folder: one that is not there
  // (a start through a path that names no folder, from a folder removed meanwhile) is said as
  // such, not as the first file missing in it.
  if (folder.empty() || ::chdir(folder.c_str()) != 0) {
    const std::string shown = folder.empty() ? program : folder;
    std::fprintf(stderr, "Ostrel: the game folder %s is missing (the program's folder, which holds dll/, data/ and the game's files)\n",
                 shown.c_str());
    StartError(SJIS("ゲームフォルダーが見つかりません。\n") + plat::sjis::FromUtf8Lossy(shown), AdvBoxIcon::Error);
    return 1;
  }
  std::string programSjis = plat::sjis::FromUtf8Lossy(program);
  switch (AdvCheckProgramPath(programSjis)) {
    case kAdvFolderOk: break;
    case kAdvFolderTooLong:
      AdvUi()->MessageBox(
          SJIS("フォルダー名が長すぎます。フォルダー名を短くするか、フォルダー階層の浅い場所へ移動し、起動してください。"),
          SJIS("エラー フォルダー名"), AdvBoxKind::Ok, AdvBoxIcon::Error, true);
      return 1;
    case kAdvFolderNotSjis: {
      std::string text = std::string(SJIS(
          "フォルダー名に SHIFT-JIS 以外の文字コードが入っています。\nSHIFT-JISの文字コード以外を削除(下記の ? の辺り)、\nまたは、インストール先を変更して起動してください。\n\n")) +
          plat::sjis::FromUtf8Lossy(folder);
      AdvUi()->MessageBox(text.c_str(), SJIS("エラー フォルダー名"), AdvBoxKind::Ok,
                          AdvBoxIcon::Error, true);
      return 1;
    }
  }
  std::string folderSjis = plat::sjis::FromUtf8Lossy(folder);
  AdvSetGameFolder(folderSjis);
  std::string exeSjis = plat::sjis::FromUtf8Lossy(exeName);

  // The platform library beside the program.
  std::string libPath = folder + "/dll/libKiv.so";
  std::string bindError;
  if (!AdvKivBind(libPath, &bindError)) {
    std::string text = SJIS("kiv.dll が見つかりません\n") + plat::sjis::FromUtf8Lossy(bindError);
    AdvUi()->MessageBox(text.c_str(), "DLL NOT FOUND", AdvBoxKind::Ok, AdvBoxIcon::Error, true);
    return 1;
  }
  // The program's own questions read the library's answer list (KIV_ANSWERS), one list in order.
  if (AdvKivHas("KivAnswerTake")) plat::HostSetAnswerSource([](int yesNo) { return gKiv.KivAnswerTake(yesNo); });

  // Build settings.
  AdvBootReset();
  AdvBootSettings& boot = AdvBoot();
  AdvCopyField(boot.saveFolder, sizeof boot.saveFolder, folderSjis + "/save");
  int rc = AdvReadVersionFile(program + ".version", &boot);
  if (rc != kAdvVersionOk) {
    std::fprintf(stderr, "Ostrel: %s.version: %s\n", program.c_str(),
                 rc == kAdvVersionNoFile ? "not found (the program's version file: CompanyName=, ProductName=, OriginalFilename=)"
                                         : "cannot be used (it needs CompanyName=, ProductName= and OriginalFilename= lines)");
    StartError(AdvVersionErrorMessage(rc));
    return 1;
  }
  gKiv.KivSystemPathInit();
  AdvArchiveSetup(0, /*quiet=*/true);
  AdvReadSystemIni(exeSjis);
  // A folder that is no game says so before anything is asked (the full-screen question first).
  const char* missing = AdvFirstMissingGameFile();
  const std::string missingWhy = missing ? AdvDataFileTrouble(missing) : std::string();
  gKiv.KivSystemPathUninit();
  if (missing) {
    AdvStartFailure(missing, missingWhy);
    return 1;
  }
  if (boot.fixedFullScreen) {
    gKiv.KivDisableChangeWindowMode(1);
    gKiv.KivSetDesktopRect(1, 1280, 720);
  }
  AdvSetupSaveFolder(nullptr);
  if (!plat::fs::FolderExists(boot.saveFolder) && !AdvCreateFolderLevels(boot.saveFolder)) {
    std::string text = std::string(SJIS("セーブフォルダの作成に失敗しました。\nフォルダの指定先を確認してください。\n")) +
                       boot.saveFolder;
    StartError(text, AdvBoxIcon::Warning);
    return 1;
  }

  // One copy per product and one game per save folder. With "-BOOT2SKIP" a second start runs,
  // and beside a game on the same save folder leaves the folder's upkeep (an unfinished swap,
  // unused snapshots) to it.
  int productLock = -2;
  if (!boot.skipSingleInstance) {
    productLock = AdvProductLock(boot.productName);
    if (productLock == -1) {
      AlreadyRunning(boot.productName);
      return 1;
    }
  }
  int lock = AdvInstanceLock(boot.saveFolder);
  if (lock == -1) {
    if (!boot.skipSingleInstance) {
      AlreadyRunning(boot.productName);
      return 1;
    }
    boot.saveFolderShared = 1;
  }
  // Writes killed half way by an earlier run left their temporary files.
  std::string saveHost;
  if (plat::fs::ToHostPath(boot.saveFolder, &saveHost)) plat::RemoveStaleTemporaries(saveHost);
  plat::RemoveStaleTemporaries(folder);

  // The start record.
  KivSystemParameters p{};
  gKiv.KivDefaultCreate(&p);
  p.instanceHandle = nullptr;
  p.startFunction = StartFunc;
  AdvResolution row = AdvResolutionRow(boot.resolutionIndex);
  p.windowWidth = row.windowWidth;
  p.windowHeight = row.windowHeight;
  p.virtualWidth = row.screenWidth;
  p.virtualHeight = row.screenHeight;
  int32_t deskW = 0, deskH = 0;
  AdvDesktopSizeForStart(&deskW, &deskH);
  if (deskW <= p.windowWidth || deskH <= p.windowHeight || boot.fixedFullScreen) {
    p.startFullScreen = 1;
  } else {
    p.startFullScreen = AdvStartDialog();
  }
  boot.screenWidth = p.windowWidth;
  boot.screenHeight = p.windowHeight;
  p.frameRate = 60;
  p.textureSlotCount = 1535;
  p.reservedCount = 1535;
  p.windowTitle = boot.productName;
  p.windowClassName = boot.productName;
  p.iconName = "101";
  p.debugMode = 0;
  AdvConfigLoad(&p);
  static std::string commandLine;
  commandLine = JoinArgs(argc, argv);
  p.commandLine = commandLine.c_str();
  AdvApplySwitches(commandLine.c_str(), &boot, &p);

  if (!gKiv.KivInit(&p)) {
    AdvInstanceUnlock(lock);
    AdvInstanceUnlock(productLock);
    return 1;  // the library has said why
  }
  AdvArchiveSetup(0);

  // Saved data must belong to the installed script.
  AdvStampResult stamp = AdvCheckScriptStamp();
  if (stamp == kAdvStampMismatch) {
    bool erase = boot.fixedFullScreen != 0;
    if (!erase) {
      erase = AdvUi()->MessageBox(
          SJIS("スクリプトファイルが更新されています。\nシステムデータ/セーブデータを削除しますか？"),
          SJIS("検証結果"), AdvBoxKind::YesNo, AdvBoxIcon::Question, false);
    }
    if (!erase) {
      gKiv.KivUninit();
      AdvInstanceUnlock(lock);
      AdvInstanceUnlock(productLock);
      return 0;
    }
    if (!AdvDeleteSaveData()) {
      AdvUi()->MessageBox(SJIS("データの削除に失敗しました。\n手動で削除してください。"),
                          SJIS("予期せぬエラー"), AdvBoxKind::Ok, AdvBoxIcon::Warning, true);
      gKiv.KivUninit();
      AdvInstanceUnlock(lock);
      AdvInstanceUnlock(productLock);
      return 0;
    }
  }
  // A script that cannot be read deletes nothing: the engine reports it when it starts.

  if (gKiv.KivDebugIs()) AdvCreateDebugWindows();
  gKiv.KivRun();
  AdvConfigSave();
  gKiv.KivUninit();
  AdvInstanceUnlock(lock);
  AdvInstanceUnlock(productLock);
  return AdvExitStatus();
}
