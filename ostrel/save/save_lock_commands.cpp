// Save locks of group 0x0A: the capture lock and the save-point lock.
#include "ostrel/engine/handlers.h"
#include "ostrel/save/save_commands.h"
#include "ostrel/save/save_commands_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/engine.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/sysdata.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/queue.h"
#include "ostrel/interface/text_window.h"
#include "ostrel/save/save_state.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/sjis.h"


using namespace advsave;

// One pair of commands writes and reads a lock word held in the first four bytes of a slot file,
// and a third sets the in-memory lock that makes AdvSaveStateCapture return without capturing. The
// file word is changed in place, so no game state is loaded or saved for it, and a fresh capture
// starts it at 0. On a bare machine the arguments are taken and nothing else happens.
int AdvCmd_save_lock(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0], value = args[1];
  if (!InEngine(ctx, s)) return 1;
  std::string path = QueryPath(s, slot);
  if (path.empty()) return 1;
  ADV_TRACE(s, "save_lock %d, %d", slot, value);
  struct stat st;
  int fd = plat::fs::Open(path, plat::fs::kRead | plat::fs::kWrite, plat::fs::Create::OpenExisting, &st);
  if (fd < 0) {
    AdvLogError(s, "save_lock not open SaveFileNo(%d)", slot);
    return 1;
  }
  uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  // Only the lock word is overwritten; a file shorter than four bytes is not extended.
  if (st.st_size < 4 || pwrite(fd, b, 4, 0) != 4) AdvLogError(s, "save_lock not open SaveFileNo(%d)", slot);
  // The times from before the write are put back, so locking a slot does not change the save time
  // that SlotTime reads.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(fd, times);
  close(fd);
  return 1;
}

int AdvCmd_is_save_lock(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t slot = args[0];
  if (!InEngine(ctx, s)) return 1;
  std::string path = AdvSaveSlotPath(slot);
  // A slot number out of range, a file that cannot be opened and a failed read give 0 without a
  // log.
  int32_t v = 0;
  int fd = path.empty() ? -1 : plat::fs::OpenRead(path);
  if (fd >= 0) {
    uint8_t b[4];
    if (plat::fs::ReadExactAt(fd, b, 4, 0)) v = int32_t(Le32(b));
    close(fd);
  }
  AdvSetResult(s, v);
  ADV_TRACE(s, "[%d] is_save_lock", v);
  return 1;
}

int AdvCmd_save_point_lock(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v = args[0];
  if (!InEngine(ctx, s)) return 1;
  ctx->save.lock = v;
  ADV_TRACE(s, "save_point_lock %d", v);
  return 1;
}
