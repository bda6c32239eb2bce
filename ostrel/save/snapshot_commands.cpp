// Backlog snapshots of group 0x0A: history_save and history_load, and the queries of a
// snapshot's presence and user memory.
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

// Takes backlog snapshots, brings the engine back from one, and answers queries by reading a
// snapshot's file. history_load reads the file completely, then rebuilds the state with
// historyLoad set; AdvHistoryLoadActive exposes that flag, and the music restore consults it to
// load its tracks without starting them. The queries find their file by the same id through
// AdvHistoryPath and change nothing but the script result.
bool AdvHistoryLoadActive(const AdvContext* ctx) { return ctx->save.historyLoad != 0; }

int AdvCmd_history_save(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  AdvHistorySave(ctx);
  return 1;
}

int AdvCmd_history_load(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t id = uint32_t(args[0]);
  if (!InEngine(ctx, s)) return 1;
  // Both fields are kept across the load and written back after AfterLoad, so whatever a
  // successful load puts there does not last.
  int32_t histSkip = s->skip.historySkip;
  uint32_t histTarget = s->skip.historyTarget;
  std::string path = AdvHistoryPath(id);
  std::vector<uint8_t> image;
  if (path.size() >= 520 || !plat::fs::ReadFile(path, &image, kAdvSaveBufferBytes)) {
    AdvSetResult(s, 0);
    AdvLogError(s, "history_load [%s] - path not enough length or not found", path.c_str());
    return 1;
  }
  ADV_TRACE(s, "history_load [%s]", path.c_str());
  ctx->save.historyLoad = 1;
  int loaded = AdvSaveStateLoad(ctx, image.data(), image.size());
  // The flag covers only the state load. It is cleared before the outcome is tested, so a failed
  // load cannot leave it set.
  ctx->save.historyLoad = 0;
  if (!loaded) {
    AdvSetResult(s, 0);
    return 1;
  }
  s->system[509] = ctx->engine.loadedMarker511 + 1;
  AfterLoad(ctx);
  s->skip.historySkip = histSkip;
  s->skip.historyTarget = histTarget;
  s->vm.yield = 1;
  AdvSetResult(s, -1);
  ADV_TRACE(s, "history_load ok [%s]", path.c_str());
  return 1;
}

int AdvCmd_is_histsave(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t id = uint32_t(args[0]);
  if (!InEngine(ctx, s)) return 1;
  // A snapshot counts as present when it can be opened for reading, not merely when its name
  // exists. The descriptor is closed at once.
  int fd = plat::fs::OpenRead(AdvHistoryPath(id));
  if (fd >= 0) close(fd);
  AdvSetResult(s, fd >= 0 ? 1 : 0);
  return 1;
}

int AdvCmd_histsave_get_usermemory(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t id = uint32_t(args[0]);
  int32_t index = args[1];
  if (!InEngine(ctx, s)) return 1;
  std::string path = AdvHistoryPath(id);
  std::vector<uint8_t> f;
  int32_t v = 0;
  // A missing snapshot is an ordinary case and only traced, while one that exists but cannot be
  // read is logged as an error. Neither changes the script result.
  if (!plat::fs::FileExists(path)) {
    ADV_TRACE(s, "No SaveData. Therefore disregards");
    return 1;
  }
  if (!plat::fs::ReadFile(path, &f, kAdvSaveBufferBytes)) {
    AdvLogError(s, "open error SaveFileNo(%d)", int32_t(id));
    return 1;
  }
  if (!StoredUserCell(f, index, &v)) {
    AdvLogError(s, "histsave_get_usermemory %u, %d: no such cell", id, index);
    return 1;
  }
  AdvSetResult(s, v);
  ADV_TRACE(s, "[%d] histsave_get_usermemory", v);
  return 1;
}
