// Choosing the save folder: beside the program ("<game folder>/save"), the folder named by the
// installer's settings file, or under the user's documents when the program runs from a disc or
// from a folder that ordinary users may not write to.
//
// Linux stand-ins: the installer's settings file is "$XDG_CONFIG_HOME/<company>/<program>.ini"
// ([INSTALL] SaveFold); the documents folder is the XDG documents folder (else $HOME/Documents,
// else $HOME); drive types come from statfs; a folder is protected when the user cannot write to
// it or it lies under a system prefix. The system queries sit behind AdvSystemFolders so tests can
// replace them. Main thread, start-up only.
#pragma once

#include <cstdint>
#include <string>

enum AdvDriveType : int32_t {
  kAdvDriveUnknown = 0,
  kAdvDriveNoRoot = 1,
  kAdvDriveFixed = 3,
  kAdvDriveRemote = 4,
  kAdvDriveCdRom = 5,
};

enum AdvSaveSource : int32_t { kAdvSaveBeside = 0, kAdvSaveDocuments = 1, kAdvSaveInstaller = 2 };

// System queries. Paths are host paths (UTF-8, '/').
class AdvSystemFolders {
 public:
  virtual ~AdvSystemFolders() = default;
  // The user's configuration folder ($XDG_CONFIG_HOME, else $HOME/.config); false when it cannot
  // be had.
  virtual bool ConfigHome(std::string* out);
  // The first system configuration folder ($XDG_CONFIG_DIRS, else /etc/xdg).
  virtual bool CommonConfig(std::string* out);
  // The documents folder; false when it cannot be had.
  virtual bool Documents(std::string* out);
  // The drive type of the file system holding the path (or its nearest existing folder).
  virtual int32_t DriveType(const std::string& path);
  // True when ordinary users may not write to the folder.
  virtual bool IsProtected(const std::string& path);
};

// The default queries over the environment and the file system.
AdvSystemFolders* AdvDefaultSystemFolders();

struct AdvSaveFolderSettings {
  std::string baseFolder;       // Shift-JIS
  std::string companyName;
  std::string companySubName;
  std::string exeFileName;
  std::string productName;
  bool skipInstallerIni = false;  // Comments " -DL"
};

struct AdvSaveFolderChoice {
  std::string path;             // Shift-JIS, no trailing separator
  int32_t driveType = -1;       // -1 until measured
  int32_t source = kAdvSaveBeside;
};

// Runs the choice.
AdvSaveFolderChoice AdvChooseSaveFolder(const AdvSaveFolderSettings& s, AdvSystemFolders* sys);

// True when the host path lies under a system prefix (/usr, /opt, /etc, /bin, /sbin, /lib*,
// /var, /snap; compared per path component, case-sensitively).
bool AdvIsSystemPrefix(const std::string& path);

// Builds the settings from the boot settings, runs the choice, copies the result into
// saveFolder (at most 260 bytes) and announces a new disc or documents folder. `sys` null: the
// default queries.
void AdvSetupSaveFolder(AdvSystemFolders* sys);

// The statfs magic number of a file system to a drive type.
int32_t AdvDriveTypeFromMagic(uint64_t magic);
