// Choosing the save folder.
#include "ostrel/engine/save_folder.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine_io.h"
#include "ostrel/engine/ui.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/sjis.h"

namespace {

// Decides where the game keeps its saves and records the answer in the boot settings.
// AdvSetupSaveFolder gathers the settings, AdvChooseSaveFolder picks the path, and the
// AdvSystemFolders methods answer its questions about environment, drive and write permission. The
// installer's ini value comes first, then a folder beside the program, or one under the documents
// folder when the program runs from optical media or a protected place. The chosen path is
// Shift-JIS text and is converted to host form for the system calls.
bool Env(const char* name, std::string* out) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return false;
  *out = v;
  return true;
}

bool IsFolder(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Replaces '\' by '/' at character boundaries of a Shift-JIS text.
std::string Slashes(const std::string& sjis) {
  std::string out = sjis;
  for (size_t i = 0; i < out.size();) {
    size_t len = plat::sjis::CharLen(out, i);
    // A two-byte character can have 0x5C, the code of the backslash, as its second byte, as 0x83
    // 0x5C does; stepping by CharLen keeps it intact.
    if (len == 1 && out[i] == '\\') out[i] = '/';
    i += len;
  }
  return out;
}

// An empty string stands for a failed conversion; DriveType answers kAdvDriveNoRoot for it.
std::string ToHost(const std::string& sjis) {
  std::string host;
  if (!plat::fs::ToHostPath(sjis, &host)) return std::string();
  return host;
}

std::string ReplaceExtensionIni(const std::string& name) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  // The dot must belong to the last path component: "game.exe" gives "game.ini", but "v1.2/game"
  // gives "v1.2/game.ini". A name whose only dot comes first keeps it and gains the ending.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot > 0) {
    return name.substr(0, dot) + ".ini";
  }
  return name + ".ini";
}

}  // namespace

bool AdvSystemFolders::ConfigHome(std::string* out) {
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME. If HOME is missing too, out still
  // holds the relative text, so use it only after a true return.
  if (Env("XDG_CONFIG_HOME", out) && (*out)[0] == '/') return true;
  std::string home;
  if (!Env("HOME", &home)) return false;
  *out = home + "/.config";
  return true;
}

bool AdvSystemFolders::CommonConfig(std::string* out) {
  std::string dirs;
  if (Env("XDG_CONFIG_DIRS", &dirs)) {
    // Only the first entry of the colon-separated list counts: "/a:/b" gives "/a". If it is empty
    // or relative, /etc/xdg is taken.
    std::string first = dirs.substr(0, dirs.find(':'));
    if (!first.empty() && first[0] == '/') {
      *out = first;
      return true;
    }
  }
  *out = "/etc/xdg";
  return true;
}

bool AdvSystemFolders::Documents(std::string* out) {
  std::string home;
  if (!Env("HOME", &home)) return false;
  // The user-dirs rule: XDG_DOCUMENTS_DIR="$HOME/..." or an absolute path.
  std::string config;
  if (ConfigHome(&config)) {
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("XDG_DOCUMENTS_DIR=", 0) != 0) continue;
      // The key with its equals sign is 18 characters long. With home /home/u, the value
      // "$HOME/Docs" loses its quotes and becomes /home/u/Docs.
      std::string v = line.substr(18);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
      // In user-dirs, the bare home folder marks an entry as disabled, so it is not accepted here.
      if (!v.empty() && v[0] == '/' && v != home + "/" && IsFolder(v)) {
        *out = v;
        return true;
      }
      // The first matching line decides; if it is unusable, the search falls back to Documents in
      // the home folder, then to the home folder itself.
      break;
    }
  }
  if (IsFolder(home + "/Documents")) {
    *out = home + "/Documents";
    return true;
  }
  *out = home;
  return true;
}

int32_t AdvDriveTypeFromMagic(uint64_t magic) {
  switch (magic) {
    case 0x9660: case 0x15013346: return kAdvDriveCdRom;      // ISO 9660, UDF
    case 0x6969: case 0x517B: case 0xFF534D42: case 0xFE534D42:  // NFS, SMB, CIFS, SMB2
    case 0x65735546:                                           // FUSE (network mounts)
      return kAdvDriveRemote;
  }
  return kAdvDriveFixed;
}

int32_t AdvSystemFolders::DriveType(const std::string& path) {
  if (path.empty() || path[0] != '/') return kAdvDriveNoRoot;
  std::string p = path;
  // The folder may not exist yet: measure its nearest existing ancestor.
  for (;;) {
    struct statfs fs;
    if (::statfs(p.c_str(), &fs) == 0) return AdvDriveTypeFromMagic(static_cast<uint64_t>(fs.f_type));
    // Only a missing path, or one with a non-folder in the middle, is worth a retry one level up:
    // /home/u/game/save falls back to /home/u/game. Other errors leave the type unknown.
    if (errno != ENOENT && errno != ENOTDIR) return kAdvDriveUnknown;
    size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return kAdvDriveUnknown;
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
}

bool AdvIsSystemPrefix(const std::string& path) {
  static const char* const kPrefixes[] = {"usr", "opt", "etc", "bin", "sbin", "var", "snap"};
  if (path.empty() || path[0] != '/') return false;
  size_t end = path.find('/', 1);
  // The whole first component is compared: "/usr/games" gives "usr" and matches, "/users/x" does
  // not.
  std::string first = path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  for (const char* p : kPrefixes) {
    if (first == p) return true;
  }
  return first.rfind("lib", 0) == 0;  // lib, lib32, lib64, libx32
}

bool AdvSystemFolders::IsProtected(const std::string& path) {
  if (AdvIsSystemPrefix(path)) return true;
  // This test also fails for a path that does not exist, so a missing folder counts as protected.
  if (::access(path.c_str(), W_OK) != 0) return true;
  // A folder that grants nobody write permission was made read-only on purpose; the
  // administrator passes the access test but does not write there either.
  struct stat st;
  // 0222 covers the write bits of owner, group and others: mode 0555 leaves 0, mode 0755 leaves
  // 0200.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0;
}

AdvSystemFolders* AdvDefaultSystemFolders() {
  static AdvSystemFolders folders;
  return &folders;
}

AdvSaveFolderChoice AdvChooseSaveFolder(const AdvSaveFolderSettings& s, AdvSystemFolders* sys) {
  AdvSaveFolderChoice c;
  c.path = s.baseFolder + "/save";
  // -1 means the drive was not examined. An installer choice keeps it, and AdvSetupSaveFolder then
  // shows no notice.
  c.driveType = -1;
  c.source = kAdvSaveBeside;
  // The installer's settings file wins outright.
  if (!s.skipInstallerIni) {
    std::string config;
    // The common folder is consulted only when there is no home configuration folder, not when the
    // ini file is missing from it.
    bool have = sys->ConfigHome(&config) || sys->CommonConfig(&config);
    std::string company, exe;
    if (have && plat::sjis::ToUtf8(s.companyName, &company) && plat::sjis::ToUtf8(s.exeFileName, &exe)) {
      std::string ini = config + "/" + company + "/" + ReplaceExtensionIni(exe);
      struct stat st;
      if (::stat(ini.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        std::string iniSjis;
        if (plat::fs::FromHostPath(ini, &iniSjis)) {
          std::string value = plat::ini::GetString(iniSjis, "INSTALL", "SaveFold", "");
          // An empty value names no folder: the choice goes on as without the file.
          if (!value.empty()) {
            value = Slashes(value);
            while (value.size() > 1 && value.back() == '/') value.pop_back();
            c.path = value;
            c.source = kAdvSaveInstaller;
            return c;
          }
        }
      }
    }
  }
  std::string host = ToHost(c.path);
  c.driveType = sys->DriveType(host);
  // With no usable answer about the drive, c still holds the folder beside the program.
  if (c.driveType == kAdvDriveUnknown || c.driveType == kAdvDriveNoRoot) return c;
  bool documentsRule = c.driveType == kAdvDriveCdRom;
  // Optical media need no permission test, and a network drive keeps its saves beside the program
  // without one.
  if (!documentsRule && c.driveType != kAdvDriveRemote) {
    documentsRule = sys->IsProtected(ToHost(s.baseFolder));
    // A save folder beside the program that exists but cannot be written would keep nothing
    // (every write failing with a log line only): it counts as protected too.
    if (!documentsRule && IsFolder(host)) documentsRule = sys->IsProtected(host);
  }
  if (!documentsRule) {
    c.source = kAdvSaveBeside;
    return c;
  }
  std::string docs;
  if (!sys->Documents(&docs)) return c;
  std::string docsSjis;
  if (!plat::sjis::FromUtf8(docs, &docsSjis)) return c;  // not expressible: keep "save"
  // With documents in /home/u/Documents, company A and product B this gives
  // /home/u/Documents/A/B/save; a sub-name goes between A and B.
  std::string path = docsSjis + "/" + s.companyName;
  if (!s.companySubName.empty()) path += "/" + s.companySubName;
  path += "/" + s.productName + "/save";
  c.path = path;
  c.source = kAdvSaveDocuments;
  return c;
}

void AdvSetupSaveFolder(AdvSystemFolders* sys) {
  if (sys == nullptr) sys = AdvDefaultSystemFolders();
  AdvBootSettings& b = AdvBoot();
  AdvSaveFolderSettings s;
  s.baseFolder = AdvGameFolder();
  s.companyName = b.companyName;
  s.companySubName = b.companySubName;
  s.exeFileName = b.exeFileName;
  s.productName = b.productName;
  s.skipInstallerIni = b.skipInstallerIni != 0;
  AdvSaveFolderChoice c = AdvChooseSaveFolder(s, sys);
  // A path as long as the field is already too long, because the terminating null needs a byte.
  if (c.path.size() >= sizeof b.saveFolder) {
    // Too long for the settings field: keep the folder beside the program.
    c.path = s.baseFolder + "/save";
    c.source = kAdvSaveBeside;
  }
  // The setting is stored before the early returns below, which only decide whether the player
  // sees a notice.
  AdvCopyField(b.saveFolder, sizeof b.saveFolder, c.path);
  if (c.driveType == kAdvDriveUnknown || c.driveType == kAdvDriveNoRoot || c.driveType == -1) return;
  if (plat::fs::FolderExists(c.path)) return;
  const char* caption = nullptr;
  // Optical media are tested first because their saves normally go to the documents folder as well
  // and would otherwise get the system-folder caption.
  if (c.driveType == kAdvDriveCdRom) {
    caption = UTF8("ディスクメディアドライブからの起動");
  } else if (c.source == kAdvSaveDocuments) {
    caption = UTF8("システムフォルダからの起動");
  }
  if (caption == nullptr) return;
  std::string text = SJIS("セーブフォルダを ") + c.path + SJIS(" に作成します。");
  AdvUi()->MessageBox(text.c_str(), plat::sjis::FromUtf8Lossy(caption).c_str(), AdvBoxKind::Ok, AdvBoxIcon::Info, true);
}
