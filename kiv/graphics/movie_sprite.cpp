// Movie sprites, and the full-window movie's picture.
//
// A movie sprite's movie is decoded on a thread of its own into frames of the
// movie's size; its draw (game thread, inside the frame) handles the end of
// the movie (loop or stop), copies the newest due frame into the sprite's
// texture (the back ends upload changed textures lazily) and draws the sprite
// as any other. The movie time is the frame time since the sprite started
// playing, so under the manual clock the frames follow the frame clock.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "kiv.h"
#include "kiv/graphics/gpu_frame.h"
#include "kiv/graphics/movie_internal.h"
#include "kiv/graphics/soft_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv/runtime/movie_internal.h"
#include "kiv/runtime/sound_internal.h"
#include "platform/audio/audio.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/sjis.h"

namespace {

namespace audio = plat::audio;
namespace movie = plat::movie;

// The states are compared for equality after masking with kStateBits, not tested bit by bit:
// kEnded (6) also contains the bit of kStopped (2). A newly created movie is in state 0, which is
// none of the three.
constexpr uint32_t kPlaying = 1, kStopped = 2, kEnded = 6;
constexpr uint32_t kStateBits = 0x7FFFFFFFu;  // every change keeps bit 31
constexpr uint32_t kSoundFifoFrames = audio::kDeviceRate;

void Invalid() { KivSetLastError(KIV_ERROR_INVALID_HANDLE); }

// Both factors are clamped to 0..10000 first, so the product is at most 100,000,000 and fits an
// int. A volume of 5000 under a master of 8000 gives 4000 before the decibel conversion.
int MasterScaledDb(int volume) {
  const int master = std::clamp(KivSoundGetPrimaryVolume(), 0, 10000);
  return KivVolumeToDb(std::clamp(volume, 0, 10000) * master / 10000);
}

}  // namespace

// ---- the full-window picture --------------------------------------------------

struct KivMovieScreen {
  // Owns the picture's texture through its texture field. The record is not put in a render list;
  // KivMovieScreenPresent draws it directly.
  KivSprite* sprite = nullptr;
  int32_t w = 0, h = 0;
};

KivMovieScreen* KivMovieScreenCreate(int32_t w, int32_t h, int32_t x, int32_t y) {
  KivTexture* t = KivTextureCreate(w, h, "movie");
  if (!t) return nullptr;
  KivSprite* s = KivSpriteNewRecord(0);
  if (!s) {
    KivTextureRelease(t);
    return nullptr;
  }
  KivSpriteAttachTexture(s, t, 0, 0);
  s->posX = static_cast<float>(x);
  s->posY = static_cast<float>(y);
  s->visible = 1;
  auto* screen = new KivMovieScreen;
  screen->sprite = s;
  screen->w = w;
  screen->h = h;
  return screen;
}

void KivMovieScreenRelease(KivMovieScreen* screen) {
  if (!screen) return;
  // The texture is reached through the sprite, so it goes before the record, and the field is
  // cleared so that KivSpriteFreeRecord does not meet a pointer to a released texture.
  KivTextureRelease(screen->sprite->texture);
  screen->sprite->texture = nullptr;
  KivSpriteFreeRecord(screen->sprite);
  delete screen;
}

void KivMovieScreenSetFrame(KivMovieScreen* screen, const uint32_t* pixels) {
  if (!screen || !pixels) return;
  KivTexture* t = screen->sprite->texture;
  // One copy covers the whole picture, so the source rows must be packed at w pixels of 4 bytes
  // with no padding between them.
  std::memcpy(KivTexturePixels(t), pixels, static_cast<size_t>(screen->w) * screen->h * 4);
  KivTextureTouch(t);
}

int KivMovieScreenPresent(KivMovieScreen* screen, uint32_t alpha) {
  if (!screen) return 0;
  KivSprite* s = screen->sprite;
  // The cap comes before the shift: 256 shifted by 24 would wrap to 0 and make the picture
  // transparent. An alpha of 128 gives 0x80FFFFFF, which leaves the picture's own colours
  // unchanged.
  s->colour = (std::min<uint32_t>(alpha, 255) << 24) | 0xFFFFFFu;
  if (KivD3DDevice* gpu = KivGpuActive()) {
    if (!KivGpuFrameBegin(gpu)) return 0;
    // At alpha 0 the sprite is skipped but the frame is still ended and presented, so a fully
    // faded movie shows black instead of the previous picture.
    if (alpha) KivSpriteDraw(gpu, s);
    return KivGpuFrameEnd(gpu);
  }
  KivSoftDevice* dev = KivSoftDeviceGet();
  if (!dev || KivSoftPresentFailed(dev)) return 0;
  KivSoftFrameBegin(dev);
  // The picture may cover just part of the logical screen, so the whole frame is set to opaque
  // black before it is drawn.
  std::fill(dev->frame.pixels.begin(), dev->frame.pixels.end(), 0xFF000000u);
  if (alpha) KivSpriteDraw(dev, s);
  return KivSoftPresent(dev) == 0 ? 1 : 0;
}

// ---- movie sprites ------------------------------------------------------------

struct KivMovie {
  // Held by the draw callback and by the play, stop, loop and state calls. It is not recursive, so
  // code holding it must not call another function that locks the same movie, such as
  // KivMSpriteGetState.
  std::mutex m;
  std::unique_ptr<movie::Player> player;
  movie::Frame frame;
  KivFileHandle file = KIV_INVALID_HANDLE;
  audio::StreamVoice* voice = nullptr;
  int32_t loopStart = 0, loopEnd = 0;
  int32_t width = 0, height = 0;
  int32_t lock = 0, loop = 0;
  uint32_t state = 0;
  int64_t durationMs = 0;
  // Movie time at which the current pass is cut short; 0 lets it run until the player itself
  // reports that it is no longer running.
  int64_t stopMs = 0;    // where this pass ends
  // Not updated while playing. It is set when the movie stops or ends, and KivMSpritePlay resumes
  // from it.
  int64_t position = 0;  // movie time when stopped
  uint32_t origin = 0;   // frame time of movie time 0 while playing
  int volumeDb = 0;
  char name[260] = {};
};

namespace {

void SetState(KivMovie* mv, uint32_t s) { mv->state = (mv->state & ~kStateBits) | s; }

// Also takes a half-built movie, which is how CreateMovie cleans up after a failure: the player,
// voice and file may each be absent.
void ReleaseMovie(KivMovie* mv) {
  if (!mv) return;
  // The player goes first because its audio sink holds a bare pointer to the voice and may push
  // into it for as long as the player exists.
  mv->player.reset();
  if (mv->voice) audio::ReleaseStreamVoice(mv->voice);
  if (mv->file != KIV_INVALID_HANDLE) KivFileClose(mv->file);
  delete mv;
}

// The movie must have a voice; callers check that first. The value is kept so that
// KivMovieSpriteVolumeDb can report it.
void SetVoiceDb(KivMovie* mv, int db) {
  mv->volumeDb = db;
  audio::StreamVoiceSetVolume(mv->voice, db);
}

// KivMPegCreate: the movie opened and its decoder started, stopped at 0. A missing file is no
// fault and says nothing: the picture loaders try ".mpg" for every picture name.
KivMovie* CreateMovie(const char* name) {
  if (!name || !name[0]) return nullptr;
  auto* mv = new KivMovie;
  std::snprintf(mv->name, sizeof mv->name, "%s", name);
  movie::Region region;
  if (!KivMovieOpenRegion(name, &mv->file, &region)) {
    delete mv;
    return nullptr;
  }
  movie::Info info;
  std::string err;
  if (!movie::Probe(region, &info, &err)) {
    PLAT_ERROR("movie sprite %s: %s", plat::sjis::ToUtf8Lossy(name).c_str(), err.c_str());
    KivErrorLogPrintf("movie sprite load error: %s", name);
    ReleaseMovie(mv);
    return nullptr;
  }
  // The voice must exist before the player is opened, since the sink below captures it. If no
  // voice can be made, it stays null and the movie plays without sound.
  if (info.hasAudio) mv->voice = audio::CreateStreamVoice(kSoundFifoFrames);
  movie::Options o;
  o.lockstep = plat::ClockIsManual();
  if (mv->voice) {
    audio::StreamVoice* voice = mv->voice;
    o.audioSink = [voice](const int16_t* f, uint32_t n) { return audio::StreamVoicePush(voice, f, n); };
    int t4 = 0;
    KivSoundGetVolume(&t4, 4);
    SetVoiceDb(mv, MasterScaledDb(t4));
  }
  mv->player = movie::Player::Open(region, o, &err);
  if (!mv->player) {
    PLAT_ERROR("movie sprite %s: %s", plat::sjis::ToUtf8Lossy(name).c_str(), err.c_str());
    KivErrorLogPrintf("movie sprite load error: %s", name);
    ReleaseMovie(mv);
    return nullptr;
  }
  mv->width = info.width;
  mv->height = info.height;
  mv->durationMs = info.durationMs;
  mv->loopStart = 0;
  // A loop end equal to the duration counts as no cut: the draw callback then leaves stopMs at 0
  // and waits for the player to finish.
  mv->loopEnd = static_cast<int32_t>(info.durationMs);
  mv->stopMs = 0;  // the first pass plays to the end
  return mv;
}

KivMovie* MovieOf(KivSprite* s) { return s ? static_cast<KivMovie*>(s->movie) : nullptr; }

// Takes the frame due at `ms` into the sprite's texture when it is a new one.
void TakeFrame(KivSprite* s, KivMovie* mv, int64_t ms) {
  if (!mv->player->FrameAt(ms, &mv->frame) || !s->texture) return;
  KivTexture* t = s->texture;
  // The texture and the frame may differ in size, so just their common area is copied, row by row
  // with separate strides. With a slot 512 wide and a frame 320 wide, row 1 goes from frame pixel
  // 320 to slot pixel 512.
  const int32_t w = std::min(t->slot->width, mv->frame.width);
  const int32_t h = std::min(t->slot->height, mv->frame.height);
  uint32_t* dst = KivTexturePixels(t);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(dst + static_cast<size_t>(y) * t->slot->width,
                mv->frame.pixels.data() + static_cast<size_t>(y) * mv->frame.width, static_cast<size_t>(w) * 4);
  KivTextureTouch(t);
}


// The sprite's render callback.
int MSpriteDraw(void* renderer, void* data) {
  auto* s = static_cast<KivSprite*>(data);
  if (!s) {
    Invalid();
    return 0;
  }
  // A hidden sprite takes no frames and its end is not handled, but origin stays put, so movie
  // time runs on and the picture jumps ahead when the sprite is shown again.
  if (!s->visible) return 1;
  if (KivMovie* mv = MovieOf(s)) {
    std::lock_guard<std::mutex> g(mv->m);
    if ((mv->state & kStateBits) == kPlaying) {
      const uint32_t now = KivtimeGetTime();
      // The unsigned difference stays right when the frame time wraps: now 0x10 with origin
      // 0xFFFFFFF0 gives 32 ms.
      int64_t ms = static_cast<int32_t>(now - mv->origin);
      TakeFrame(s, mv, ms);
      const movie::Status st = mv->player->status();
      const bool atStop = mv->stopMs > 0 && ms >= mv->stopMs;
      // Any status other than Running ends the pass, so a decoding failure loops or stops the
      // movie just as its normal end does.
      if (st != movie::Status::Running || atStop) {
        if (st == movie::Status::Failed) PLAT_ERROR("movie sprite %s: %s", plat::sjis::ToUtf8Lossy(mv->name).c_str(), mv->player->error().c_str());
        if (mv->loop) {
          // Back to the loop start; this and every later pass ends at the loop end.
          mv->player->Seek(mv->loopStart);
          if (mv->voice) audio::StreamVoiceFlush(mv->voice);
          // Moves movie time 0 back so that the current time maps to the loop start: with now
          // 10000 and loopStart 2000, origin is 8000 and a draw at 10016 asks for 2016 ms.
          mv->origin = now - static_cast<uint32_t>(mv->loopStart);
          // With a 9000 ms movie, a loop end of 7000 gives a stop at 7000, while 9000 gives 0. An
          // end at or before the loop start is ignored too, as it would end the new pass at once.
          mv->stopMs = mv->loopEnd > mv->loopStart && mv->loopEnd < mv->durationMs ? mv->loopEnd : 0;
          TakeFrame(s, mv, mv->loopStart);
        } else {
          // Stopped at the end; the last frame stays in the texture.
          if (mv->voice) audio::StreamVoiceStart(mv->voice, false);
          mv->position = ms;
          SetState(mv, kEnded);
        }
      }
    }
  }
  // The movie's mutex is already released here; the drawing needs just the sprite and its texture.
  return KivSpriteDraw(renderer, s);
}

}  // namespace

// The callback address is what marks a movie sprite, so movie sprites must be inserted with
// MSpriteDraw.
bool KivMovieSpriteNodeIs(const KivRenderNode* n) { return n && n->callback == &MSpriteDraw; }

void KivMovieSpriteReleaseMovie(void* movie) { ReleaseMovie(static_cast<KivMovie*>(movie)); }

int KivMovieSpriteVolumeDb(KivSprite* s) {
  KivMovie* mv = MovieOf(s);
  return mv ? mv->volumeDb : 0;
}

extern "C" {

// The movie is opened first because its size decides the texture's. Each later failure undoes the
// steps before it and returns null. Nothing plays until KivMSpritePlay is called.
KivSprite* KivMSpriteLoad(KivRenderList* list, const char* name, int32_t priority) {
  if (!list) {
    Invalid();
    return nullptr;
  }
  KivMovie* mv = CreateMovie(name);
  if (!mv) return nullptr;
  KivSprite* s = KivSpriteNewRecord(priority);
  if (!s) {
    ReleaseMovie(mv);
    return nullptr;
  }
  KivTexture* t = KivTextureCreate(mv->width, mv->height, "movie");
  if (!t) {
    KivSpriteFreeRecord(s);
    ReleaseMovie(mv);
    return nullptr;
  }
  KivSpriteAttachTexture(s, t, 0, 0);
  std::snprintf(s->name, sizeof s->name, "%s", name);
  s->movie = mv;
  s->node = KivRenderInsert(list, s, &MSpriteDraw, priority);
  if (!s->node) {
    s->movie = nullptr;
    ReleaseMovie(mv);
    KivTextureRelease(s->texture);
    s->texture = nullptr;
    KivSpriteFreeRecord(s);
    return nullptr;
  }
  return s;
}

// With a name, the movie is opened just long enough to read its size, which replaces the width and
// height passed in. Without one, those arguments are used.
KivSprite* KivMSpriteInfoCreate(const char* name, int32_t width, int32_t height, int32_t priority) {
  if (name) {
    KivFileHandle h = KIV_INVALID_HANDLE;
    movie::Region region;
    if (!KivMovieOpenRegion(name, &h, &region)) return nullptr;
    movie::Info info;
    std::string err;
    const bool ok = movie::Probe(region, &info, &err);
    KivFileClose(h);
    if (!ok) {
      PLAT_ERROR("movie sprite %s: %s", plat::sjis::ToUtf8Lossy(name).c_str(), err.c_str());
      return nullptr;
    }
    width = info.width;
    height = info.height;
  }
  KivSprite* s = KivSpriteInfoCreate(nullptr, width, height, priority);
  if (s && name) std::snprintf(s->name, sizeof s->name, "%s", name);
  return s;
}

int KivMSpritePlay(KivSprite* sprite, int loop) {
  if (!sprite) return Invalid(), 0;
  KivMovie* mv = MovieOf(sprite);
  if (!mv) return 0;
  std::lock_guard<std::mutex> g(mv->m);
  // Set before the early return, so calling this on a playing movie changes its looping without
  // restarting it.
  mv->loop = loop;
  if ((mv->state & kStateBits) == kPlaying) return 1;
  if ((mv->state & kStateBits) == kEnded) {
    // Played to its end: it plays again from the start.
    mv->player->Seek(0);
    if (mv->voice) audio::StreamVoiceFlush(mv->voice);
    mv->position = 0;
    // Clears any cut left by an earlier loop, so the new first pass runs to the end of the movie
    // again.
    mv->stopMs = 0;
  }
  // Resuming at position 1200 when the time is 5000 sets origin to 3800, so the next draw
  // continues from 1200 ms.
  mv->origin = KivtimeGetTime() - static_cast<uint32_t>(mv->position);
  if (mv->voice) audio::StreamVoiceStart(mv->voice, true);
  SetState(mv, kPlaying);
  return 1;
}

int KivMSpriteStop(KivSprite* sprite) {
  if (!sprite) return Invalid(), 0;
  KivMovie* mv = MovieOf(sprite);
  if (!mv) {
    KivDebugPrintf(0, nullptr, "KivMPegStop lpMC is Nullptr\n");
    return 0;
  }
  std::lock_guard<std::mutex> g(mv->m);
  // An ended movie keeps kEnded here, so a later KivMSpritePlay still restarts it from 0 instead
  // of resuming at its end.
  if ((mv->state & kStateBits) != kPlaying) return 1;
  mv->position = static_cast<int32_t>(KivtimeGetTime() - mv->origin);
  if (mv->voice) audio::StreamVoiceStart(mv->voice, false);
  SetState(mv, kStopped);
  KivDebugPrintf(0, nullptr, "Mpeg Stop\n");
  return 1;
}

int KivMSpritePause(KivSprite* sprite) {
  if (!sprite) return Invalid(), 0;
  return 1;
}

// Read when a pass ends. Turning looping on after the movie has ended does not restart it; that
// takes KivMSpritePlay.
int KivMSpriteSetLoop(KivSprite* sprite, int loop) {
  if (!sprite) return Invalid(), 0;
  KivMovie* mv = MovieOf(sprite);
  if (!mv) return 0;
  std::lock_guard<std::mutex> g(mv->m);
  mv->loop = loop;
  return 1;
}

// A negative start becomes 0, and an end of 0 keeps the current end. The pass under way keeps its
// stop time; the new points apply from the next jump back.
int KivMSpriteSetLoopPoint(KivSprite* sprite, int32_t startMs, int32_t endMs) {
  if (!sprite) return Invalid(), 0;
  KivMovie* mv = MovieOf(sprite);
  if (!mv) return 0;
  std::lock_guard<std::mutex> g(mv->m);
  mv->loopStart = std::max(0, startMs);
  if (endMs != 0) mv->loopEnd = endMs;
  return 1;
}

uint32_t KivMSpriteGetState(KivSprite* sprite) {
  if (!sprite) return Invalid(), 0;
  KivMovie* mv = MovieOf(sprite);
  if (!mv) return 0;
  std::lock_guard<std::mutex> g(mv->m);
  return mv->state;
}

int KivMSpriteIsLoop(KivSprite* sprite) {
  if (!sprite) return Invalid(), 0;
  return (KivMSpriteGetState(sprite) >> 31) & 1;
}

int KivMSpriteCheck(KivSprite* sprite) {
  if (!sprite) return Invalid(), 0;
  return MovieOf(sprite) ? 1 : 0;
}

int KivMSpriteLock(KivSprite* sprite) {
  if (!sprite) return Invalid(), 0;
  KivMovie* mv = MovieOf(sprite);
  if (!mv) return 0;
  std::lock_guard<std::mutex> g(mv->m);
  mv->lock = 1;
  return 1;
}

int KivMSpriteUnlock(KivSprite* sprite) {
  if (!sprite) return Invalid(), 0;
  KivMovie* mv = MovieOf(sprite);
  if (!mv) return 0;
  std::lock_guard<std::mutex> g(mv->m);
  mv->lock = 0;
  return 1;
}

int KivMSpriteSetVolume(KivSprite* sprite, int volume) {
  if (!sprite) return Invalid(), 0;
  KivMovie* mv = MovieOf(sprite);
  if (!mv || !mv->voice) return 0;
  int t4 = 0;
  KivSoundGetVolume(&t4, 4);
  const int master = KivSoundGetPrimaryVolume();
  // The volume acts as a percentage of t4, then the master scales it: 80 with t4 at 5000 gives
  // 4000, and a master of 5000 halves that to 2000.
  const int v = volume * t4 / 100 * master / 10000;
  SetVoiceDb(mv, KivVolumeToDb(v));
  return 1;
}

int KivMSpriteSetVolumeEx(KivSprite* sprite, int volume) {
  if (!sprite) return Invalid(), 0;
  KivMovie* mv = MovieOf(sprite);
  if (!mv || !mv->voice) return 0;
  const int master = KivSoundGetPrimaryVolume();
  // Here the percentage applies to the master alone, without t4: 50 under a master of 8000 gives
  // 4000.
  const int v = volume * master * 100 / 10000;
  SetVoiceDb(mv, KivVolumeToDb(v));
  return 1;
}

}  // extern "C"
