// The commands of other groups that capture or restore the state: scene and history skips
// (group 0x09), set_window_text (0x0F, the scene caption) and set_history_point (0x12).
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

namespace {
std::string gCaption;
}

void AdvSetWindowCaption(const std::string& caption) {
  gCaption = caption;
  gKiv.KivWindowSetCaption(caption.c_str());
}

const std::string& AdvWindowCaptionForTests() { return gCaption; }

// ---- skips (group 0x09), the scene caption (0x0F), the history point (0x12) ---------------

int AdvCmd_scene_skip(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t mode = args[0];
  const bool running = s->skip.sceneSkip != 0 || s->skip.sceneSkipRun != 0;
  s->skip.sceneSkip = 1;
  s->skip.sceneTarget = mode;
  ADV_TRACE(s, "scene_skip %d", mode);
  // A skip already under way (or this command's own run, which a cancel inside it leaves going)
  // takes the new stop mode and goes on in the run that called this command: running the
  // machine again in here would nest one run per call.
  if (running) return 1;
  std::memset(s->vm.points, 0, sizeof s->vm.points);
  s->vm.pointCount = 0;
  s->skip.sceneStart = AdvNow(s);
  // The skip runs at once, inside this command.
  int32_t vmRunning = s->vm.running;
  s->skip.sceneSkipRun = 1;
  AdvVmRun(s);
  s->skip.sceneSkipRun = 0;
  s->vm.running = vmRunning;
  return 1;
}

int AdvCmd_cancel_scene_skip(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  if (!s->skip.sceneSkip) return 1;
  s->skip.sceneSkip = 0;
  ADV_TRACE(s, "cancel scene skip");
  AdvLogError(s, "  scene skip time = %d ms", int32_t(AdvNow(s) - s->skip.sceneStart));
  ResumeHere(ctx);
  return 1;
}

int AdvCmd_history_skip(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t address = uint32_t(args[0]);
  s->skip.historySkip = 1;
  s->skip.historyTarget = address;
  ADV_TRACE(s, "history_skip %x", address);
  return 1;
}

int AdvCmd_cancel_history_skip(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  if (!s->skip.historySkip) return 1;
  s->skip.historySkip = 0;
  ADV_TRACE(s, "cancel history skip");
  ResumeHere(ctx);
  return 1;
}

int AdvCmd_set_window_text(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  uint32_t text = uint32_t(args[0]);
  int32_t mode = args[1];
  if (!InEngine(ctx, s)) return 1;
  if (AdvTraceOn(s)) {
    const char* product = AdvBoot().productName;
    std::string caption;
    if (text == ADV_ARG_NONE) {
      caption = product;
    } else {
      uint8_t buf[4 + 256];
      char expanded[kAdvTextBytes];
      AdvTextExpand(ctx, expanded, sizeof expanded, AdvGetArgTextString(s, buf, text, sizeof buf));
      std::string scene = expanded;
      const int live = gKiv.KivGetAllocCount();
      AdvTrace(s, 16, "-- %s -- / mem_cnt=%d", scene.c_str(), live);
      AdvLogError(s, "-- %s -- / mem_cnt=%d", scene.c_str(), live);
      caption = mode == 1 ? scene : std::string(product) + " - " + scene;
    }
    AdvSetWindowCaption(caption);
    AdvTrace(s, 10, "set_window_text %s", caption.c_str());
  }
  s->skip.beginSkip = 0;
  s->skip.beginSkipKeys = 0;
  AdvSaveStateCapture(ctx);
  AdvHistorySave(ctx);
  return 1;
}

int AdvCmd_set_history_point(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!InEngine(ctx, s)) return 1;
  ctx->engine.historyPoint[0] = int32_t(s->vm.pc);
  ctx->engine.historyPoint[1] = 0;
  ctx->engine.historyPoint[2] = 0;
  AdvSaveStateCapture(ctx);
  AdvHistorySave(ctx);
  return 1;
}
