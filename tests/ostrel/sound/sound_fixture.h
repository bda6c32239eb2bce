// A fake of the platform's sound channels behind the export table (a channel table with groups,
// reservations, play / pause / fade states, a call log), files in a temporary folder, and an
// engine context with a loaded script whose frames run the script step and the sound upkeep.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "ostrel/engine/context.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/engine/vm.h"
#include "ostrel/sound/sound.h"
#include "support/support.h"
#include "platform/sjis.h"

using Lines = std::vector<std::string>;

// One slot's state. Nothing here moves on with time: state becomes 1 when a fade-in starts and 2
// when a fade-out starts, and stays so until another call or the test changes it. gain is recorded
// only; Volume leaves it out.
struct FakeChannel {
  bool loaded = false, playing = false, paused = false, reserved = false, loop = false;
  int type = 0, own = 10000, pan = 0, freq = 0, state = 0;
  float gain = 0;
  std::string file;
};

// Stands in for the sound exports: Install points them at lambdas that log the call and work on
// ch. A handle is the group in the top four bits and the slot index below, so slot 1 of group 2 is
// 0x20000001.
struct FakeSound {
  static inline FakeSound* g = nullptr;
  // Keyed by handle. An entry may be reserved without being loaded; Find hides such an entry,
  // while Free treats its slot as taken.
  std::map<uint32_t, FakeChannel> ch;
  std::set<std::string> files;     // loadable names, with extension
  std::vector<std::string> log;
  std::vector<std::string> fileOpens;  // names asked of the file lookup
  uint32_t now = 1000;
  int typeVolume[8] = {10000, 10000, 10000, 10000, 0, 0, 0, 0};
  int primary = 10000;
  std::string dir;                 // real files for KivFileCreate
  float voiceSpeed = 0;
  bool threadedWork = false;        // jobs run on a thread of their own (joined by Join)
  std::vector<std::thread> threads;
  int loadDelayMs = 0;               // a slow loader: each load sleeps first
  // Find, Free, Load and Log do not lock by themselves, so the exports take this first. Take and
  // Snapshot lock too, which lets a test read the log while a job thread is still adding to it.
  std::recursive_mutex mu;           // the platform's sound lock
  std::vector<int16_t> pcm;          // what the play cursor copies (looped)
  int pcmChannels = 2;

  // Clearing the list lets TearDown call this again after a test has already joined; joining the
  // same thread twice would throw.
  void Join() {
    for (std::thread& t : threads) t.join();
    threads.clear();
  }
  std::vector<std::string> Snapshot() {
    std::lock_guard<std::recursive_mutex> lk(mu);
    return log;
  }

  // Several types share a group: 0, 1 and 7 all fall to group 3, so they compete for the same 16
  // slots and are released together.
  static int Group(int type) {
    switch (type) {
      case 3: return 2;
      case 2: return 7;
      case 4: return 4;
      case 5: return 5;
      case 6: return 6;
      default: return 3;
    }
  }
  static int Count(int group) { return group == 2 ? 2 : group == 7 ? 8 : group == 5 ? 64 : 16; }
  // The format positions are 2 and 3 because the implicit object is argument 1. Lines longer than
  // 255 characters are cut.
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log.push_back(buf);
  }
  FakeChannel* Find(uint32_t h) {
    auto it = ch.find(h);
    return it == ch.end() || !it->second.loaded ? nullptr : &it->second;
  }
  // Gives the lowest slot neither loaded nor reserved, or 0 when the group is full; groups start
  // at 2, so 0 is not a real handle. With 0x20000000 reserved, a type 3 load gets 0x20000001, and
  // a third request gets 0.
  uint32_t Free(int type) {
    int grp = Group(type);
    for (int i = 0; i < Count(grp); ++i) {
      uint32_t h = uint32_t(grp) << 28 | uint32_t(i);
      auto it = ch.find(h);
      if (it == ch.end() || (!it->second.loaded && !it->second.reserved)) return h;
    }
    return 0;
  }
  // The name must match an entry of files exactly, extension included. An unknown name logs
  // LoadFail, but a full group returns 0 with no line from here. A successful load starts from a
  // fresh channel, with its own volume at 10000.
  uint32_t Load(const char* name, int type, float gain) {
    if (!files.count(name)) {
      Log("LoadFail %s", name);
      return 0;
    }
    uint32_t h = Free(type);
    if (!h) return 0;
    FakeChannel c;
    c.loaded = true;
    c.type = type;
    c.file = name;
    c.gain = gain;
    ch[h] = c;
    Log("Load %s %d", name, type);
    return h;
  }
  // Scales in steps of ten-thousandths, truncating at each division: type 5000, own 8000 and
  // primary 5000 give 4000, then 2000. An unloaded handle gives 0.
  int Volume(uint32_t h) {
    FakeChannel* c = Find(h);
    if (!c) return 0;
    return int64_t(typeVolume[c->type]) * c->own / 10000 * primary / 10000;
  }
  // Empties the log as it returns it, so the next check sees only later calls; Snapshot leaves the
  // log in place.
  std::vector<std::string> Take() {
    std::lock_guard<std::recursive_mutex> lk(mu);
    std::vector<std::string> r;
    r.swap(log);
    return r;
  }
  bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  void Install() {
    // The lambdas capture nothing, so they can be stored as plain function pointers; they reach
    // this object through g, which means one installed fake at a time.
    g = this;
    gKiv.KivtimeGetTime = [] { return g->now; };
    gKiv.KivSoundLoad = [](const char* n, int t, const KivSoundLoop*) {
      // Sleeps before taking the lock, so other sound calls can run while a slow load is pending.
      // KivSoundLoadEx does not use this delay.
      if (g->loadDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(g->loadDelayMs));
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      return g->Load(n, t, 0);
    };
    gKiv.KivSoundLoadEx = [](const char* n, int t, const KivSoundLoop*, float gain) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      // Adds its own line ahead of the one from Load, so a successful call leaves two lines in the
      // log.
      g->Log("LoadEx %s %.2f", n, gain);
      return g->Load(n, t, gain);
    };
    gKiv.KivSoundLoadSetReserved = [](const char*, int t) -> uint32_t {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      if (t != 3) return 0;
      uint32_t h = g->Free(3);
      // Creates an entry with loaded still false: the slot is held, yet playing or stopping it
      // fails until something is loaded there. When both slots are taken the log reads Reserve 0.
      if (h) g->ch[h].reserved = true;
      g->Log("Reserve %X", h);
      return h;
    };
    gKiv.KivSoundPlay = [](uint32_t h, int loop) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      // Logged before the lookup, here and in the calls below, so a call on a dead handle still
      // shows in the log although it returns 0.
      g->Log("Play %X %d", h, loop);
      FakeChannel* c = g->Find(h);
      if (!c) return 0;
      c->playing = true;
      c->paused = false;
      c->loop = loop;
      c->state = 0;
      return 1;
    };
    gKiv.KivSoundPlayFade = [](uint32_t h, int loop, int ms) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      g->Log("PlayFade %X %d %d", h, loop, ms);
      FakeChannel* c = g->Find(h);
      if (!c) return 0;
      c->playing = true;
      c->loop = loop;
      // A zero fade time counts as a plain start. Unlike KivSoundPlay, this leaves paused as it
      // was.
      c->state = ms ? 1 : 0;
      return 1;
    };
    gKiv.KivSoundStop = [](uint32_t h) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      g->Log("Stop %X", h);
      FakeChannel* c = g->Find(h);
      if (!c || !c->playing) return 0;
      c->playing = false;
      return 1;
    };
    gKiv.KivSoundStopFade = [](uint32_t h, int ms) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      g->Log("StopFade %X %d", h, ms);
      FakeChannel* c = g->Find(h);
      if (!c || !c->playing) return 0;
      // Only a zero time stops at once. After a fade of 500 the state is 2 and KivSoundPlayIs
      // still answers 1, because no timer finishes the fade.
      if (ms == 0) c->playing = false;
      else c->state = 2;
      return 1;
    };
    gKiv.KivSoundPause = [](uint32_t h, int pause, int ms) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      g->Log("Pause %X %d %d", h, pause, ms);
      FakeChannel* c = g->Find(h);
      // Asking for the state the channel is already in returns 0, the same as for an unloaded
      // handle.
      if (!c || c->paused == bool(pause)) return 0;
      c->paused = pause;
      return 1;
    };
    gKiv.KivSoundRelease = [](uint32_t h) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      // Handle 0 returns before the log line, so releasing an empty handle leaves no trace.
      // Otherwise the whole entry goes, its reservation included.
      if (h == 0) return 0;
      g->Log("Release %X", h);
      auto it = g->ch.find(h);
      if (it == g->ch.end()) return 0;
      g->ch.erase(it);
      return 1;
    };
    gKiv.KivSoundReleaseEx = [](int t) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      g->Log("ReleaseEx %d", t);
      int grp = Group(t);
      // Erasing yields the next iterator, which keeps the walk valid while entries are removed.
      // Matching is by group, so reserved slots go as well.
      for (auto it = g->ch.begin(); it != g->ch.end();) it = (int(it->first >> 28) == grp) ? g->ch.erase(it) : std::next(it);
      return 1;
    };
    gKiv.KivSoundSetVolume = [](int v, int t) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      g->Log("SetVolume %d %d", v, t);
      // The type indexes an array of eight, so it is checked first. The log keeps the requested
      // value: 12000 is logged as 12000 but stored as 10000.
      if (t < 0 || t > 7) return 0;
      g->typeVolume[t] = std::clamp(v, 0, 10000);
      return 1;
    };
    gKiv.KivSoundSetPrimaryVolume = [](int v) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      g->Log("Primary %d", v);
      g->primary = v;
      return 1;
    };
    gKiv.KivSoundSetVolumeChannel = [](uint32_t h, int v) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      g->Log("SetVolumeChannel %X %d", h, v);
      FakeChannel* c = g->Find(h);
      if (!c) return 0;
      c->own = std::clamp(v, 0, 10000);
      return 1;
    };
    gKiv.KivSoundGetVolumeChannel = [](uint32_t h) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      FakeChannel* c = g->Find(h);
      // Handle 0 reads as 0, while any other handle that is not loaded reads as -1.
      return c ? c->own : (h ? -1 : 0);
    };
    gKiv.KivSoundSetPanChannel = [](uint32_t h, int pan) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      g->Log("Pan %X %d", h, pan);
      FakeChannel* c = g->Find(h);
      if (!c) return 0;
      c->pan = pan;
      return 1;
    };
    gKiv.KivSoundSetFreq = [](uint32_t h, int f) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      g->Log("Freq %X %d", h, f);
      FakeChannel* c = g->Find(h);
      if (!c) return 0;
      c->freq = f;
      return 1;
    };
    gKiv.KivSoundGetFreq = [](uint32_t h) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      FakeChannel* c = g->Find(h);
      return c ? c->freq : -1;
    };
    gKiv.KivSoundSetReserved = [](int t, uint32_t h, int v) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      g->Log("SetReserved %d %X %d", t, h, v);
      // Looks in ch directly because Find would hide a slot that is reserved but not loaded. Only
      // type 3 changes anything, though the call returns 1 regardless.
      auto it = g->ch.find(h);
      if (t == 3 && it != g->ch.end()) it->second.reserved = v;
      return 1;
    };
    gKiv.KivSoundGetState = [](uint32_t h) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      if (h == 0) return 0;
      FakeChannel* c = g->Find(h);
      return c ? c->state : -1;
    };
    gKiv.KivSoundPlayIs = [](uint32_t h) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      FakeChannel* c = g->Find(h);
      // A paused static channel does not play; a paused music stream still does.
      return c && c->playing && (!c->paused || (h >> 28) == 2) ? 1 : 0;
    };
    // Counts free slots, by the same test as Free: type 3 with one slot reserved and none loaded
    // gives 1.
    gKiv.KivSoundGetChannelCount = [](int t) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      int grp = Group(t), n = 0;
      for (int i = 0; i < Count(grp); ++i) {
        auto it = g->ch.find(uint32_t(grp) << 28 | uint32_t(i));
        if (it == g->ch.end() || (!it->second.loaded && !it->second.reserved)) ++n;
      }
      return n;
    };
    gKiv.KivSoundGetParam = [](int i, int n) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      auto it = g->ch.find(0x20000000u | uint32_t(i));
      if (n == 18) return it != g->ch.end() && (it->second.loaded || it->second.reserved) ? 1 : 0;
      return 0;
    };
    // Gives the lowest loaded slot of group 2, whether or not it plays; a slot that is only
    // reserved does not count.
    gKiv.KivSoundGetNowChannel = [] {
      for (int i = 0; i < 2; ++i)
        if (g->Find(0x20000000u | uint32_t(i))) return i;
      return -1;
    };
    gKiv.KivSetVoiceSpeed = [](float v) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      float prev = g->voiceSpeed;
      g->voiceSpeed = std::clamp(v, 0.0f, 200.0f);
      return prev;
    };
    gKiv.KivGetVoiceSpeed = [] { return g->voiceSpeed; };
    gKiv.KivFileCreate = [](const char* name, KivFileRegion* region) -> KivFileHandle {
      // Recorded before the open, so failed lookups are listed too. The open uses real files under
      // dir and does not consult files, which governs sound loads only.
      g->fileOpens.push_back(name);
      std::string path = g->dir + "/" + name;
      int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0) return KIV_INVALID_HANDLE;
      off_t size = ::lseek(fd, 0, SEEK_END);
      ::lseek(fd, 0, SEEK_SET);
      *region = KivFileRegion{0, uint32_t(size), uint32_t(size)};
      return fd;
    };
    gKiv.KivFileClose = [](KivFileHandle h) { return h >= 0 && ::close(h) == 0 ? 1 : 0; };
    gKiv.KivAttachWorkProcess = [](void (*fn)(void*), void* arg) {
      // By default the job has finished before this call returns; with threadedWork it may still
      // be running until Join.
      if (g->threadedWork) g->threads.emplace_back(fn, arg);
      else fn(arg);
      return 1;
    };
    gKiv.KivGetSoundBufferFormat = [](uint32_t h, void* out) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      if (!g->Find(h)) return 0;
      uint8_t f[KIV_SOUND_FORMAT_SIZE] = {1, 0, uint8_t(g->pcmChannels), 0, 0x44, 0xAC, 0, 0};
      std::memcpy(out, f, sizeof f);
      return 1;
    };
    gKiv.KivSoundGetPlayCursorToBuffer = [](uint32_t h, void* out, int n) {
      std::lock_guard<std::recursive_mutex> lk(g->mu);
      if (!g->Find(h) || g->pcm.empty()) return 0;
      auto* d = static_cast<int16_t*>(out);
      // n is in bytes, so n / 2 samples are written, starting from the head of pcm at each call.
      // With four samples and n of 12, the indexes are 0, 1, 2, 3, 0, 1.
      for (int i = 0; i < n / 2; ++i) d[i] = g->pcm[size_t(i) % g->pcm.size()];
      return 1;
    };
  }
};

// An engine context on the fake: the script machine attached, a script loaded, frames that run
// the script slice and then the frame's sound upkeep.
struct SoundTest : ::testing::Test {
  kivtest::TempDir tmp;
  FakeSound fake;
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  AdvContext* ctx = nullptr;
  AdvScript* s = nullptr;
  AdvSoundState* st = nullptr;
  AdvVmHost host{};
  AdvAsmImage img;
  AdvFrameInput input{};
  std::vector<std::string> lines;

  void SetUp() override {
    AdvKivUnbind();
    fake.dir = tmp.str();
    fake.Install();
    // Must come before the pointers below are set, since it would wipe ctx->task.
    std::memset(td.get(), 0, sizeof(AdvTaskData));
    ctx = &td->context;
    ctx->task = td.get();
    s = &ctx->script;
    st = &ctx->sound;
    AdvSetTaskData(td.get());
    AdvVmResetStatics();
    AdvSoundResetStaticsForTests();
    host.user = this;
    // The script and the sound exports read the same fake clock, so their times agree.
    host.now = [](void*) { return FakeSound::g->now; };
    host.readInput = [](void* u, AdvFrameInput* in) { *in = static_cast<SoundTest*>(u)->input; };
    host.debugIs = [](void*) { return 1; };
    host.debugLine = [](void* u, int, const char* line) { static_cast<SoundTest*>(u)->lines.push_back(line); };
    AdvVmAttach(s, ctx, &host);
    for (int i = 0; i < 8; ++i) {
      // The memset left every volume and enable flag at zero; tests start at full volume with all
      // of them on.
      st->volume[i] = 10000;
      st->enable[i] = 1;
    }
    AdvVoiceInit(st);
    // Drops whatever setup logged, so a test's log starts with its own calls.
    fake.Take();
    fake.fileOpens.clear();
  }
  void TearDown() override {
    // Jobs may still use the context and the fake, so their threads end before either is taken
    // down.
    fake.Join();
    AdvSetTaskData(nullptr);
    AdvSoundResetStaticsForTests();
    AdvVmResetStatics();
    AdvKivUnbind();
    FakeSound::g = nullptr;
  }

  void Load(const std::string& source) {
    std::string err;
    // File.dat index 0 would read as "no file": a first name takes it.
    ASSERT_TRUE(AdvAssemble(".file 0PAD\n" + source, AdvAsmOptions{}, &img, &err)) << err;
    AdvVmReset(s);
    ASSERT_TRUE(AdvVmLoadScript(s, img.script.data(), uint32_t(img.script.size())));
    ASSERT_TRUE(AdvVmLoadTable(s, ADV_TABLE_FILE, img.file.data(), uint32_t(img.file.size())));
    ASSERT_TRUE(AdvVmLoadTable(s, ADV_TABLE_TEXT, img.text.data(), uint32_t(img.text.size())));
    ASSERT_TRUE(AdvVmLoadTable(s, ADV_TABLE_MEM, img.mem.data(), uint32_t(img.mem.size())));
    ASSERT_TRUE(AdvVmLoadTable(s, ADV_TABLE_POINT, img.point.data(), uint32_t(img.point.size())));
  }
  // Runs a script of commands to its end in one slice.
  void Run(const std::string& source) {
    Load(source + "\nend\n");
    Frame();
  }
  void Frame() {
    AdvVmLatchInput(s);
    AdvVmScriptStep(s);
    AdvSeReapFinished(st);
    AdvBgmUpdate(st);
    if (!AdvVoiceLoadBusy()) AdvVoiceUpdate(st);
    // Time moves last, so the script step and the upkeep of one frame see the same now.
    fake.now += 16;
  }
  int32_t R(int k) const { return s->regs.r[k]; }
  // Searches the script's debug lines for a part of a line, after converting them from Shift-JIS;
  // fake.Logged instead wants a whole line of the call log.
  bool Logged(const std::string& part) const {
    for (const auto& l : lines)
      if (plat::sjis::ToUtf8Lossy(l).find(part) != std::string::npos) return true;
    return false;
  }
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    kivtest::WriteFileBytes(tmp.path() / name, bytes);
  }
};

// Builds 32-byte records, one per name, padded with zeros: "a01" is three bytes and 29 zeros, and
// two names make 64 bytes. A name of 32 bytes or more fills its record with no terminator.
inline std::vector<uint8_t> MixRecords(std::initializer_list<std::string> names) {
  std::vector<uint8_t> b;
  for (const std::string& n : names) {
    std::vector<uint8_t> rec(32, 0);
    std::memcpy(rec.data(), n.data(), std::min<size_t>(n.size(), 32));
    b.insert(b.end(), rec.begin(), rec.end());
  }
  return b;
}
