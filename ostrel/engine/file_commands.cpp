// File, folder and image-file commands of group 0x12: tests, delete and rename, the append file,
// text files, the standard folders, layer pictures, shell open, message boxes and file dialogs.
//
// Paths are the script's own (Shift-JIS, '\' or '/'); relative ones are taken from the current
// folder (the game folder), except where a command goes through the platform's file lookup.
// Paths are built as strings, never in fixed buffers; a path longer than a command's limit is
// refused rather than cut. Text files are written with CR LF line ends.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/graphics/layer.h"
#include "platform/fs.h"
#include "platform/sjis.h"

namespace {

// Counted in bytes without the terminating zero, so a two-byte Shift-JIS character uses two of the
// 259.
constexpr size_t kPathMax = 259;

// Process-wide paths (they outlive game resets and are never saved).
struct FileState {
  // Set by truncate_file and append_set_file, read by append_file. Only the path is kept; no
  // descriptor stays open between commands.
  std::string appendPath;
  // Emptied before a dialog opens and filled only when a file is chosen, so after a cancelled
  // dialog it is empty.
  std::string dialogPath;
};
FileState gFiles;

// Tests the flag only. ADV_ARG_NONE is excluded by value, so it is refused even if its bits
// include the flag. Callers must still check the number in the low 28 bits against
// ADV_STRING_VARIABLES.
inline bool IsVar(int32_t v) { return (uint32_t(v) & ADV_ARG_STRING_VARIABLE) && uint32_t(v) != ADV_ARG_NONE; }

// write() may take only part of the data, so the loop goes on from `done`, and it repeats a call
// interrupted by a signal. A return of zero counts as failure, which keeps the loop from spinning.
// After a failure the first part of the data may already be in the file.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

// Opens (creating when missing) for appending at the end; -1 on failure.
int OpenAppend(const std::string& path) {
  if (path.empty()) return -1;
  int fd = plat::fs::Open(path, plat::fs::kWrite | plat::fs::kSequential, plat::fs::Create::OpenAlways);
  // Without this seek the writes would start at the beginning and overwrite the existing text. If
  // it fails, the descriptor is closed here, because the caller sees only -1.
  if (fd >= 0 && ::lseek(fd, 0, SEEK_END) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Stores into a string variable given as 0x10000000 | n, or logs "<what> : string型以外..." .
bool StoreFolder(AdvScript* s, int32_t var, const std::string& text, const char* what) {
  // The low 28 bits are the variable number: 0x10000005 names string variable 5. The bound check
  // has to come before the store, which uses the number as it is.
  if (!IsVar(var) || (uint32_t(var) & 0x0FFFFFFFu) >= ADV_STRING_VARIABLES) {
    AdvLogNotString(s, what);
    return false;
  }
  AdvStoreString(s, uint32_t(var) & 0x0FFFFFFFu, text);
  ADV_TRACE(s, "%s %s", what, text.c_str());
  return true;
}

// Turns a host path into the Shift-JIS form scripts use. When the path has no exact conversion,
// the lossy one still gives a readable text, but it may no longer name the same folder.
std::string HostToSys(const std::string& host) {
  std::string sys;
  if (!plat::fs::FromHostPath(host, &sys)) sys = plat::sjis::FromUtf8Lossy(host);
  return sys;
}

}  // namespace

// Afterwards append_file fails with its open error until a script sets a path again.
void AdvFilesResetStatics() { gFiles = FileState{}; }

// ---- layer pictures ------------------------------------------------------------------------------

namespace {

// The context can be null, so callers must expect a null sprite both for that and for a layer
// without one.
KivSprite* LayerSprite(AdvScript* s, int32_t layer) {
  AdvContext* ctx = AdvToolboxContext(s);
  return ctx ? AdvLayerSprite(ctx, layer) : nullptr;
}

// Shared body of the three save commands. `fn` selects the library entry for the picture format
// and is called through gKiv. A failed save is logged, but the command returns 1 and sets no
// script result.
int SavePicture(AdvContext* c, const AdvArgs& args, AdvFnSpriteFile AdvKivTable::*fn, const char* kind) {
  AdvScript* s = AdvScriptOf(c);
  int32_t layer = args[0], path = args[1];
  if (!args.Layer(0)) return 0;
  AdvArgText t;
  const char* p = t.Decode(s, uint32_t(path));
  KivSprite* sp = LayerSprite(s, layer);
  if (sp && std::strlen(p) <= kPathMax && (gKiv.*fn)(sp, p) == 1) {
    ADV_TRACE(s, "Save %s %d, %s", kind, layer, p);
  } else {
    AdvLogError(s, "Can't Save %s %d, %s", kind, layer, p);
  }
  return 1;
}

}  // namespace

int AdvCmd_save_jpeg(AdvContext* c, const AdvArgs& args) { return SavePicture(c, args, &AdvKivTable::KivSpriteSaveTextureToFile, "Jpeg"); }
int AdvCmd_save_png(AdvContext* c, const AdvArgs& args) { return SavePicture(c, args, &AdvKivTable::KivSpriteSaveTextureToPngFile, "Png"); }
int AdvCmd_save_png24(AdvContext* c, const AdvArgs& args) { return SavePicture(c, args, &AdvKivTable::KivSpriteSaveTextureToPng24File, "Png24"); }

int AdvCmd_load_texture_file(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t layer = args[0], path = args[1];
  if (!args.Layer(0)) {
    // The result is set before leaving, so the script does not read a value left by an earlier
    // command.
    AdvSetResult(s, 0);
    return 0;
  }
  AdvArgText t;
  const char* p = t.Decode(s, uint32_t(path));
  KivSprite* sp = LayerSprite(s, layer);
  int ok = sp && gKiv.KivSpriteLoadTextureToFile(sp, p) == 1;
  ADV_TRACE(s, ok ? "Load File %d, %s" : "Can't Load File %d, %s", layer, p);
  AdvSetResult(s, ok ? 1 : 0);
  return 1;
}

int AdvCmd_set_layer_stretch_link(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t dst = args[0], src = args[1], mode = args[2];
  if (!args.Layer(0) || !args.Layer(1)) return 0;
  AdvContext* ctx = AdvToolboxContext(s);
  // Both layer arguments are checked before this point. Without a context the link is skipped and
  // the command still returns 1.
  if (ctx) AdvLayerStretchLink(ctx, dst, src, mode);
  return 1;
}

// ---- files and folders ----------------------------------------------------------------------------

int AdvCmd_remove_file(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  AdvArgText t;
  const char* p = t.Decode(s, uint32_t(args[0]));
  // The tests run left to right, so Remove is reached only with a non-empty path of at most 259
  // bytes that was found to exist.
  bool ok = *p && std::strlen(p) <= kPathMax && plat::fs::FileExists(p) && plat::fs::Remove(p);
  if (ok) ADV_TRACE(s, "Delete %s", p);
  else AdvLogError(s, "Can't Delete %s", p);
  AdvSetResult(s, ok ? 1 : 0);
  return 1;
}

int AdvCmd_rename_file(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t from = args[0], to = args[1];
  // Two decoders, because both texts are in use at the same time.
  AdvArgText ta, tb;
  const char* a = ta.Decode(s, uint32_t(from));
  const char* b = tb.Decode(s, uint32_t(to));
  // The non-replacing rename is used, so a file already present under the new name is kept and the
  // script gets 0.
  bool ok = *a && *b && std::strlen(a) <= kPathMax && std::strlen(b) <= kPathMax && plat::fs::RenameNoReplace(a, b);
  if (ok) ADV_TRACE(s, "Rename %s %s", a, b);
  else AdvLogError(s, "Can't Rename %s %s", a, b);
  AdvSetResult(s, ok ? 1 : 0);
  return 1;
}

int AdvCmd_get_temp_folder(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t var = args[0];
  // An unset and an empty TMPDIR both lead to /tmp. Trailing slashes are then removed, so
  // "/var/tmp//" becomes "/var/tmp"; the size test leaves a lone "/" intact.
  const char* env = std::getenv("TMPDIR");
  std::string tmp = env && *env ? env : "/tmp";
  while (tmp.size() > 1 && tmp.back() == '/') tmp.pop_back();
  AdvSetResult(s, StoreFolder(s, var, HostToSys(tmp), "Get Temp Folder") ? 1 : 0);
  return 1;
}

int AdvCmd_get_save_folder(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t var = args[0];
  AdvSetResult(s, StoreFolder(s, var, AdvBoot().saveFolder, "Get Save Folder") ? 1 : 0);
  return 1;
}

int AdvCmd_get_exe_folder(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t var = args[0];
  std::string folder = AdvGameFolder();
  if (folder.empty()) {
    char buf[4096];
    // Used only when the game folder is unknown. readlink writes no terminating zero, so the
    // string is built from the returned length; a failure gives an empty name.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, size_t(n)) : std::string();
    // Cuts at the last slash: "/opt/game/run" gives "/opt/game". A name without a slash gives an
    // empty folder.
    folder = HostToSys(exe.substr(0, exe.rfind('/') == std::string::npos ? 0 : exe.rfind('/')));
  }
  AdvSetResult(s, StoreFolder(s, var, folder, "Get Exe Folder") ? 1 : 0);
  return 1;
}

int AdvCmd_file_exist(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  AdvArgText t;
  const char* p = t.Decode(s, uint32_t(args[0]));
  // A negative size means the file was not found, so an empty file, with size 0, still counts as
  // existing.
  int32_t v = AdvDataFileSize(p) >= 0 ? 1 : 0;
  ADV_TRACE(s, "[%d] file_exist %s", v, p);
  AdvSetResult(s, v);
  return 1;
}

int AdvCmd_get_file_size(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  AdvArgName n;
  int64_t size = AdvDataFileSize(n.Decode(s, uint32_t(args[0])));
  // The script result has 32 bits: a 3 GiB file answers 2147483647 instead of wrapping to a
  // negative number, which would look like the -1 for a missing file.
  AdvSetResult(s, size < 0 ? -1 : size > INT32_MAX ? INT32_MAX : int32_t(size));
  return 1;
}

// Matches a name against a pattern with '*' and '?' (ASCII case ignored; two-byte characters
// compare whole).
bool AdvWildcardMatch(const char* pat, const char* name) {
  auto lower = [](char ch) { return (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch; };
  // The p[1] test keeps a high byte at the very end of a string from being counted as two, which
  // would step over the terminating zero.
  auto len = [](const char* p) { return (uint8_t(*p) >= 0x80 && p[1]) ? 2 : 1; };
  // The pattern position after the latest '*' and the name position from which that star's text
  // may still grow. Only the latest star ever needs another try.
  const char* starP = nullptr;
  const char* starN = nullptr;
  while (*name) {
    if (*pat == '*') {
      starP = ++pat;
      starN = name;
    } else if (*pat == '?' || (*pat && len(pat) == len(name) && std::memcmp(pat, name, len(pat)) == 0) ||
               (*pat && len(pat) == 1 && len(name) == 1 && lower(*pat) == lower(*name))) {
      int k = len(name);
      name += k;
      pat += (*pat == '?') ? 1 : k;
    } else if (starP) {
      // On a mismatch the star takes one more character and the rest of the pattern starts again.
      // With "a*c" and "abcbc" the first 'c' matches too early, name text remains, and the star
      // grows until the last 'c' fits.
      starN += len(starN);
      name = starN;
      pat = starP;
    } else {
      return false;
    }
  }
  while (*pat == '*') pat++;
  // The name is used up here, so the pattern must be too, apart from stars: "save*" matches
  // "save", "save?" does not.
  return *pat == 0;
}

int AdvCmd_dir_exist(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  AdvArgText t;
  std::string p = t.Decode(s, uint32_t(args[0]));
  if (p.size() > kPathMax) {
    AdvLogError(s, "dir_exist: param size over");
    AdvSetResult(s, 0);
    return 0;
  }
  int32_t v = 0;
  // A Shift-JIS helper does the search because the second byte of a two-byte character can equal
  // '\' (0x5C).
  size_t sep = plat::sjis::FindLastSeparator(p);
  std::string folder = sep == std::string::npos ? "." : (sep == 0 ? p.substr(0, 1) : p.substr(0, sep));
  std::string last = sep == std::string::npos ? p : p.substr(sep + 1);
  // Only the last part may hold wildcards. A plain byte search is enough, since '*' and '?' lie
  // below the range of Shift-JIS second bytes.
  if (last.find_first_of("*?") == std::string::npos) {
    v = !p.empty() && plat::fs::FolderExists(p) ? 1 : 0;
  } else {
    std::vector<std::string> names;
    // A folder that cannot be listed leaves the answer 0. "." and ".." are skipped, so "*" needs a
    // real subfolder to succeed.
    if (plat::fs::ListFolder(folder, &names))
      for (const std::string& n : names)
        if (n != "." && n != ".." && AdvWildcardMatch(last.c_str(), n.c_str()) &&
            plat::fs::FolderExists(folder + "/" + n)) {
          v = 1;
          break;
        }
  }
  ADV_TRACE(s, "[%d] dir_exist %s", v, p.c_str());
  AdvSetResult(s, v);
  return 1;
}

namespace {

// The path held by a string-variable argument (its first 259 bytes), or false after the message.
bool AppendPathArg(AdvScript* s, int32_t var, const char* cmd, std::string* path) {
  // A literal text is refused here. The result 0 is set on this path, so callers only have to
  // return.
  if (!IsVar(var) || (uint32_t(var) & 0x0FFFFFFFu) >= ADV_STRING_VARIABLES) {
    AdvLogError(s, SJIS("%s 引数がstring型ではありません"), cmd);
    AdvSetResult(s, 0);
    return false;
  }
  const char* v = AdvGetVarString(s, uint32_t(var) & 0x0FFFFFFFu);
  *path = std::string(v, strnlen(v, kPathMax));
  return true;
}

}  // namespace

int AdvCmd_truncate_file(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  std::string path;
  if (!AppendPathArg(s, args[0], "truncate_file", &path)) return 0;
  // Stored before the file is created, so later append_file calls use this path even when the
  // creation below fails.
  gFiles.appendPath = path;
  // CreateAlways empties an existing file. The descriptor is closed at once, as append_file opens
  // the path itself.
  int fd = path.empty() ? -1 : plat::fs::Open(path, plat::fs::kWrite, plat::fs::Create::CreateAlways);
  if (fd >= 0) ::close(fd);
  return 1;
}

int AdvCmd_append_set_file(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  std::string path;
  if (!AppendPathArg(s, args[0], "append_set_file", &path)) return 0;
  gFiles.appendPath = path;
  return 1;
}

int AdvCmd_append_file(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  AdvArgText t;
  std::string text = t.Decode(s, uint32_t(args[0]));
  ADV_TRACE(s, "[%d]append_file %s", int32_t(text.size()), text.c_str());
  // Opened and closed for each call, so the file is free to be renamed or removed between two
  // appends.
  int fd = OpenAppend(gFiles.appendPath);
  if (fd < 0) {
    AdvLogError(s, "append_file open error %s", gFiles.appendPath.c_str());
    AdvSetResult(s, 0);
    return 0;
  }
  // The line end is always added, so an empty text writes an empty line.
  bool ok = WriteAll(fd, text + "\r\n");
  ::close(fd);
  AdvSetResult(s, ok ? 1 : 0);
  return ok ? 1 : 0;
}

// Expands \' to a double quote and \n to CR LF; any other backslash stays.
std::string AdvTextFileExpand(const char* text) {
  std::string out;
  for (const char* p = text; *p; p++) {
    if (*p == '\\' && p[1] == '\'') {
      out += '"';
      p++;
    } else if (*p == '\\' && p[1] == 'n') {
      out += "\r\n";
      p++;
    } else {
      out += *p;
    }
  }
  // The limit counts expanded bytes: \n uses two of them, \' only one.
  if (out.size() > 4095) out.resize(4095);
  return out;
}

int AdvCmd_text_file_save(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t path = args[0], text = args[1];
  AdvArgText tp, tt;
  std::string p = tp.Decode(s, uint32_t(path));
  const char* body = tt.Decode(s, uint32_t(text));
  ADV_TRACE(s, "Text File Save [%s][%s]", p.c_str(), body);
  int fd = OpenAppend(p);
  if (fd < 0) {
    AdvLogError(s, "Text File Save error [%s]", p.c_str());
    AdvSetResult(s, 0);
    return 1;
  }
  std::string out = AdvTextFileExpand(body);
  bool ok = WriteAll(fd, out);
  ::close(fd);
  // Answers the bytes after expansion: a\nb gives 4. No line end is added, unlike append_file, and
  // an empty text answers 0 just as a failure does.
  AdvSetResult(s, ok ? int32_t(out.size()) : 0);
  return 1;
}

// ---- shell, boxes, dialogs --------------------------------------------------------------------------

int AdvCmd_app_exec(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  AdvArgName n;
  std::string target = n.Decode(s, uint32_t(args[0]));
  ADV_TRACE(s, "app_exec  %s", target.c_str());
  // Relative documents are taken from the base folder.
  const char* base = gKiv.KivGetFilePath();
  // Web addresses and absolute paths pass unchanged. With base "/games/x", "manual.txt" becomes
  // "/games/x/manual.txt".
  if (!target.empty() && target.compare(0, 4, "http") != 0 && !plat::fs::IsAbsolute(target) && base && *base)
    target = std::string(base) + "/" + target;
  AdvToolbox()->ShellOpen(target.c_str());
  return 1;
}

// Nothing is fetched: a valid destination variable is emptied and the result is -1 in every case.
int AdvCmd_download_text(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  args[0];
  int32_t dest = args[1];
  if (IsVar(dest) && (uint32_t(dest) & 0x0FFFFFFFu) < ADV_STRING_VARIABLES) AdvStoreString(s, uint32_t(dest) & 0x0FFFFFFFu, "");
  else AdvLogError(s, "download_text dest not str type error");
  AdvSetResult(s, -1);
  return 1;
}

int AdvCmd_messagebox_ex(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t text = args[0], caption = args[1], type = args[2];
  AdvArgText tt, tc;
  const char* t = tt.Decode(s, uint32_t(text), 4 + 515 + 1);
  const char* cap = tc.Decode(s, uint32_t(caption), 4 + 515 + 1);
  AdvSetResult(s, AdvToolbox()->MessageBox(t, cap, type));
  return 1;
}

// The filter list of the file dialogs: "<e>ファイル(*.<e>)", "*.<e>", "全てのファイル(*.*)", "*.*",
// each zero-terminated, and a final zero.
std::string AdvDialogFilter(const char* ext) {
  static const std::string files = SJIS("ファイル");
  static const std::string all = SJIS("全てのファイル(*.*)");
  std::string e = ext;
  std::string f = e + files + "(*." + e + ")";
  // The zeros are added as single characters, because appending a C string stops before its zero.
  // The result must be passed on as a whole std::string; read as a C string it would end after the
  // first entry.
  f += '\0';
  f += "*." + e;
  f += '\0';
  f += all;
  f += '\0';
  f += "*.*";
  f += '\0';
  // A second zero in a row marks the end of the list.
  f += '\0';
  return f;
}

namespace {

// The folder of a special-folder id (the common ones; the home folder for the rest).
std::string SpecialFolder(int32_t id) {
  const char* home = std::getenv("HOME");
  std::string h = home && *home ? home : "/tmp";
  // A set variable is taken as the complete path; only the default is joined to the home folder.
  auto xdg = [&](const char* var, const char* def) {
    const char* v = std::getenv(var);
    return v && *v ? std::string(v) : h + def;
  };
  // Only the low byte selects the folder, so flag bits above it are ignored: 0x8005 is treated as
  // 0x05.
  switch (id & 0xFF) {
    case 0x05: return h + "/Documents";     // personal documents
    case 0x00: case 0x10: return h + "/Desktop";
    case 0x27: return h + "/Pictures";
    case 0x0D: return h + "/Music";
    case 0x0E: return h + "/Videos";
    case 0x1A: return xdg("XDG_CONFIG_HOME", "/.config");  // application data
    case 0x1C: return xdg("XDG_DATA_HOME", "/.local/share");
    default: return h;
  }
}

// Argument 3, the dialog's options, changes none of the answer here.
int FileDialog(AdvContext* c, const AdvArgs& args, bool save) {
  AdvScript* s = AdvScriptOf(c);
  int32_t ext = args[0], title = args[1], initial = args[2], folder = args[4];
  AdvArgText te, tt, ti;
  const char* e = te.Decode(s, uint32_t(ext), 4 + 11 + 1);
  const char* t = tt.Decode(s, uint32_t(title), 4 + 255 + 1);
  const char* i = ti.Decode(s, uint32_t(initial), 4 + 515 + 1);
  // Cleared first, so that get_file_dialog_path cannot return the choice of an earlier dialog
  // after a cancel.
  gFiles.dialogPath.clear();
  std::string chosen;
  // The start folder comes from the environment as a host path, hence the conversion.
  bool ok = AdvToolbox()->FileDialog(save, AdvDialogFilter(e), t, i, HostToSys(SpecialFolder(folder)), &chosen);
  if (ok) gFiles.dialogPath = chosen.substr(0, 515);
  // The script learns only whether a file was chosen; it fetches the path with
  // get_file_dialog_path.
  AdvSetResult(s, ok ? 1 : 0);
  return 1;
}

}  // namespace

int AdvCmd_open_file_dialog(AdvContext* c, const AdvArgs& args) { return FileDialog(c, args, false); }
int AdvCmd_save_file_dialog(AdvContext* c, const AdvArgs& args) { return FileDialog(c, args, true); }

int AdvCmd_get_file_dialog_path(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t var = args[0];
  // Accepts a plain number as well as a flagged one: 5 and 0x10000005 both mean variable 5. Only
  // the flag is cleared, so other high bits leave a number too large for the check below.
  uint32_t n = uint32_t(var) & ~ADV_ARG_STRING_VARIABLE;
  if (var < 0 || n >= ADV_STRING_VARIABLES) {
    AdvLogError(s, SJIS("文字列の番号が異常です %d"), var);
    return 0;
  }
  AdvStoreString(s, n, gFiles.dialogPath);
  return 1;
}
