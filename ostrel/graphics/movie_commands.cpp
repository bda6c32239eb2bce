// Command group 0x0B: full-screen movies through the library's player, the
// full-screen movie volume and mute (system memory words 507 and 508), and the
// movie sprites of the layers.
#include <cstring>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/context.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/movie_layers.h"
#include "ostrel/sound/sound.h"

namespace {

constexpr int kVolumeCell = 507;
constexpr int kMuteCell = 508;

// The movie sprite of layer L: 1 with *sp, 0 when L is out of range, empty or
// not a movie sprite.
int MovieSprite(AdvContext* ctx, uint32_t layer, KivSprite** sp) {
  return AdvMovieLayer(ctx, layer, sp, -1) == 1 && *sp && gKiv.KivMSpriteCheck(*sp) ? 1 : 0;
}

}  // namespace

int AdvCmd_movie_play(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int skipKeys = args[1] & 0xFFFF;
  AdvArgName file;
  args.Name(0, file, 1);
  char name[40] = {};
  std::memcpy(name, file.name, strnlen(file.name, 32));
  if (char* dot = std::strrchr(name, '.')) *dot = 0;  // the script's extension is not used
  if (AdvVmSkipping(s) || AdvBoot().movieSkip) return 1;
  // Music dimmed under a voice comes back to its own volume.
  AdvBgmAutoVolumeApply(&ctx->sound, 0);
  bool played = false;
  for (const char* ext : {".wmv", ".mpg"}) {
    char path[48];
    std::snprintf(path, sizeof path, "%s%s", name, ext);
    if (gKiv.KivVideoPlay(path, skipKeys)) {
      ADV_TRACE(s, "movie_play  %s", path);
      played = true;
      break;
    }
  }
  if (!played) AdvLogError(s, "error movie_play [%s]", name);
  s->vm.yield = 1;
  return 1;
}

int AdvCmd_movie_set_volume_type(AdvContext* ctx, const AdvArgs& args) {
  gKiv.KivSetVideoVolumeType(args[0]);
  return 1;
}

int AdvCmd_movie_set_volume(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t v = args[0] * 100;
  s->system[kVolumeCell] = v;
  gKiv.KivSoundSetVolume(s->system[kMuteCell] ? 0 : v, 0);
  ADV_TRACE(s, "movie_set_volume  %d", v);
  return 1;
}

int AdvCmd_movie_get_volume(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t v = s->system[kVolumeCell] * 100 / 10000;
  AdvSetResult(s, v);
  ADV_TRACE(s, "[%d] movie_get_volume", v);
  return 1;
}

int AdvCmd_movie_mute(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t flag = args[0];
  s->system[kMuteCell] = flag;
  gKiv.KivSoundSetVolume(flag ? 0 : s->system[kVolumeCell], 0);
  ADV_TRACE(s, "movie_mute %d", flag);
  return 1;
}

namespace {

// msp_lock and msp_unlock: the call on L's movie sprite, and the trace; a layer outside 0-127
// does nothing and leaves no trace.
int LockCommand(AdvContext* ctx, const AdvArgs& args, int (*call)(KivSprite*), const char* trace) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t layer = args.u(0);
  KivSprite* sp = nullptr;
  if (AdvMovieLayer(ctx, layer, &sp, -1) < 0) return 1;
  if (sp && gKiv.KivMSpriteCheck(sp)) call(sp);
  ADV_TRACE(s, "%s %d", trace, static_cast<int32_t>(layer));
  return 1;
}

}  // namespace


// Loads the movie into layer L as sp_set_ex loads a picture, then plays it with its loop points.
int AdvCmd_msp_set(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t file = args[0], layer = args[1], x = args[2], y = args[3],
                z = args[4], loop = args[5], start = args[6], end = args[7];
  AdvCmd_sp_set_ex(ctx, AdvArgs(s, {file, layer, x, y, z}));
  KivSprite* sp = nullptr;
  AdvLayer* l = layer >= 0 && layer <= 127 ? AdvLayerAt(ctx, layer) : nullptr;
  if (!l || !l->lpImage || AdvMovieLayer(ctx, uint32_t(layer), &sp, loop ? 1 : 0) != 1 || !sp) {
    AdvSetResult(s, 0);  // nothing loaded (or a layer sp_set_ex refused): the command fails
    return 0;
  }
  AdvGraphicApply(l->lpImage);
  gKiv.KivMSpriteSetLoopPoint(sp, start, end);
  const int played = gKiv.KivMSpritePlay(sp, loop);
  if (AdvVmSkipping(s) || played) {
    ADV_TRACE(s, "msp_set loop[%d], sp[%d], ep[%d]", loop, start, end);
    return AdvResult(s, 1);
  }
  AdvLogError(s, "error msp_set loop[%d], sp[%d], ep[%d]", loop, start, end);
  AdvSetResult(s, 0);
  return 0;
}

int AdvCmd_msp_cls(AdvContext* ctx, const AdvArgs& args) {
  const int r = AdvCmd_sp_cls(ctx, args);
  ADV_TRACE(AdvScriptOf(ctx), "msp_cls");
  return r;
}

int AdvCmd_msp_lock(AdvContext* ctx, const AdvArgs& args) {
  return LockCommand(ctx, args, gKiv.KivMSpriteLock, "msp_lock");
}
int AdvCmd_msp_unlock(AdvContext* ctx, const AdvArgs& args) {
  return LockCommand(ctx, args, gKiv.KivMSpriteUnlock, "msp_unlock");
}

int AdvCmd_msp_play(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const auto layer = static_cast<uint32_t>(args[0]);
  const int32_t loop = args[1];
  KivSprite* sp = nullptr;
  if (AdvMovieLayer(ctx, layer, &sp, -1) != 1) return 1;
  if (!sp || !gKiv.KivMSpriteCheck(sp)) {
    AdvLogError(s, SJIS("msp_play : 初期化していないレイヤーを指定しました。"));
    return 1;
  }
  AdvMovieLayer(ctx, layer, &sp, loop ? 1 : 0);
  gKiv.KivMSpritePlay(sp, loop);
  ADV_TRACE(s, "msp_play %d, %d", static_cast<int32_t>(layer), loop);
  return 1;
}

int AdvCmd_msp_stop(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const auto layer = static_cast<uint32_t>(args[0]);
  KivSprite* sp = nullptr;
  if (!MovieSprite(ctx, layer, &sp)) return 1;
  gKiv.KivMSpriteStop(sp);
  ADV_TRACE(s, "msp_stop %d", static_cast<int32_t>(layer));
  return 1;
}

int AdvCmd_msp_get_state(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const auto layer = static_cast<uint32_t>(args[0]);
  KivSprite* sp = nullptr;
  const int r = AdvMovieLayer(ctx, layer, &sp, -1);
  if (r < 0) {
    AdvLogError(s, "error: msp_get_state %d", static_cast<int32_t>(layer));
    AdvSetResult(s, -1);
  } else if (r == 0 || !sp) {
    AdvLogError(s, "error: msp_get_state %d / no image", static_cast<int32_t>(layer));
    AdvSetResult(s, -1);
  } else {
    AdvSetResult(s, gKiv.KivMSpriteCheck(sp) ? static_cast<int32_t>(gKiv.KivMSpriteGetState(sp)) : 0);
  }
  return 1;
}

int AdvCmd_msp_set_volume(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const auto layer = static_cast<uint32_t>(args[0]);
  int32_t volume = args[1];
  KivSprite* sp = nullptr;
  const int r = AdvMovieLayer(ctx, layer, &sp, -1);
  if (r < 0) {
    AdvLogError(s, "error: msp_set_volume %d", static_cast<int32_t>(layer));
    AdvSetResult(s, -1);
  } else if (r == 0 || !sp) {
    AdvLogError(s, "error: msp_set_volume %d / no image", static_cast<int32_t>(layer));
    AdvSetResult(s, -1);
  } else if (!gKiv.KivMSpriteCheck(sp)) {
    AdvSetResult(s, 0);
  } else {
    volume = volume < 0 ? 0 : volume > 100 ? 100 : volume;
    gKiv.KivMSpriteSetVolumeEx(sp, volume);
    AdvSetResult(s, 1);
  }
  return 1;
}

// The wait holds the layer's graphic, not its sprite: a script thread may clear the layer and run
// the display queue meanwhile, which releases the sprite (the graphic record itself stays in the
// pool). A graphic that no longer holds the sprite ends the wait.
int AdvCmd_msp_wait(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvCommandWaits& w = ctx->waits;
  s->vm.yield = 1;
  if (!w.movie || w.moviePc != s->vm.pc) {
    w.movie = nullptr;
    const auto layer = static_cast<uint32_t>(args[0]);
    KivSprite* sp = nullptr;
    if (AdvMovieLayer(ctx, layer, &sp, -1) != 1 || !sp) return 1;
    if (!gKiv.KivMSpriteCheck(sp)) {
      ADV_TRACE(s, "not msp %d", static_cast<int32_t>(layer));
      return 1;
    }
    w.movie = AdvLayerAt(ctx, int32_t(layer))->lpImage;
    w.movieSprite = sp;
    w.moviePc = s->vm.pc;
    gKiv.KivMSpriteSetLoop(sp, 0);
    ADV_TRACE(s, "msp_wait %d", static_cast<int32_t>(layer));
  } else if (w.movie->hSprite != w.movieSprite || (gKiv.KivMSpriteGetState(w.movieSprite) & 4u) ||
             AdvSkipIs(s) != 0) {
    w.movie = nullptr;
    return 1;
  }
  if (!AdvVmRewind(s)) w.movie = nullptr;  // skipping: the script goes on
  return 1;
}
