// The output device: one sink chosen by KIV_AUDIO, fed by the mixer.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace plat::audio {

namespace {

// ---- sinks

class Sink {
 public:
  virtual ~Sink() = default;
  virtual const char* Name() const = 0;
  // Takes mixed frames (interleaved stereo int16).
  virtual void Write(const int16_t* frames, uint32_t count) = 0;
  // True when the sink is fed by its own callback (SDL).
  virtual bool SelfDriven() const { return false; }
};

class NullSink : public Sink {
 public:
  const char* Name() const override { return "null"; }
  void Write(const int16_t*, uint32_t) override {}
};

// A WAV file whose header sizes are rewritten after every write, so the file
// is complete whenever the program stops.
class WavSink : public Sink {
 public:
  ~WavSink() override {
    if (fd_ >= 0) {
      UpdateHeader();
      fsync(fd_);
      close(fd_);
    }
  }
  bool Open(const char* path) {
    fd_ = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      PLAT_ERROR("audio: cannot create WAV output %s: %s", path, std::strerror(errno));
      return false;
    }
    uint8_t h[44];
    BuildHeader(h);
    return WriteAll(h, sizeof h, 0);
  }
  const char* Name() const override { return "wav"; }
  void Write(const int16_t* frames, uint32_t count) override {
    if (fd_ < 0 || failed_) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
    for (size_t i = 0; i < static_cast<size_t>(count) * 2; ++i) {
      uint16_t v = static_cast<uint16_t>(frames[i]);
      bytes[2 * i] = v & 0xFF;
      bytes[2 * i + 1] = v >> 8;
    }
    if (dataBytes_ + bytes.size() > 0xFFFFFFF0ull - 44) {
      PLAT_WARN("audio: WAV output is full (4 GB); further output dropped");
      failed_ = true;
      return;
    }
    if (!WriteAll(bytes.data(), bytes.size(), 44 + dataBytes_)) return;
    dataBytes_ += bytes.size();
    UpdateHeader();
  }

 private:
  void BuildHeader(uint8_t* h) const {
    auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) h[at + i] = (v >> (8 * i)) & 0xFF; };
    std::memcpy(h, "RIFF", 4);
    put32(4, static_cast<uint32_t>(36 + dataBytes_));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    uint8_t fmt[18];
    FormatWrite(MakePcmFormat(2, kDeviceRate, 16), fmt);
    std::memcpy(h + 20, fmt, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, static_cast<uint32_t>(dataBytes_));
  }
  void UpdateHeader() {
    uint8_t h[44];
    BuildHeader(h);
    WriteAll(h + 4, 4, 4);
    WriteAll(h + 40, 4, 40);
  }
  bool WriteAll(const uint8_t* p, size_t n, uint64_t at) {
    while (n > 0) {
      ssize_t w = pwrite(fd_, p, n, static_cast<off_t>(at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (!failed_) PLAT_ERROR("audio: writing the WAV output failed: %s", std::strerror(errno));
        failed_ = true;
        return false;
      }
      p += w;
      n -= static_cast<size_t>(w);
      at += static_cast<uint64_t>(w);
    }
    return true;
  }
  int fd_ = -1;
  bool failed_ = false;
  uint64_t dataBytes_ = 0;
};

// The sound system's own library writes its complaints (no sound card, a device it cannot open)
// straight to stderr, eight lines where one of ours already says it. Its messages go to our log
// instead: the debug report has them, the terminal does not.
void AlsaMessage(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  Log(LogLevel::Info, "audio: ALSA %s:%d (%s): %s%s%s", file ? file : "?", line, function ? function : "?", text,
      err ? ": " : "", err ? std::strerror(err < 0 ? -err : err) : "");
}

void RouteAlsaMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The same library SDL opens for its ALSA driver; kept open for the handler's sake.
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set = reinterpret_cast<int (*)(Handler)>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set) set(&AlsaMessage);
  });
}

class SdlSink : public Sink {
 public:
  ~SdlSink() override {
    if (dev_) SDL_CloseAudioDevice(dev_);
    if (inited_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  bool Open() {
    // SDL's audio brings up its event subsystem, which would otherwise turn
    // SIGINT and SIGTERM into a quit event that a headless run never reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    RouteAlsaMessages();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      PLAT_WARN("audio: SDL audio does not start (%s); no sound output", SDL_GetError());
      return false;
    }
    inited_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(kDeviceRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlSink::Callback;
    want.userdata = this;
    dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!dev_) {
      PLAT_WARN("audio: no audio device opens (%s); no sound output", SDL_GetError());
      return false;
    }
    SDL_PauseAudioDevice(dev_, 0);
    return true;
  }
  const char* Name() const override { return "sdl"; }
  void Write(const int16_t*, uint32_t) override {}
  bool SelfDriven() const override { return true; }

 private:
  static void Callback(void*, Uint8* stream, int len) {
    MixFrames(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4);
  }
  SDL_AudioDeviceID dev_ = 0;
  bool inited_ = false;
};

// ---- the device

std::mutex g_devLock;          // open/close and the sink (not the mixer)
std::unique_ptr<Sink> g_sink;  // under g_devLock
std::string g_sinkName;
bool g_pumped = false;
std::atomic<bool> g_threadRun{false};
std::thread g_thread;

void MixInto(Sink* sink, uint32_t frames) {
  int16_t block[2 * 1024];
  while (frames > 0) {
    uint32_t n = frames < 1024 ? frames : 1024;
    MixFrames(block, n);
    sink->Write(block, n);
    frames -= n;
  }
}

// Paces a null or WAV sink with the real clock.
void PaceThread() {
  uint64_t startMs = 0, emitted = 0, elapsed = 0;
  uint32_t last = plat::NowMs();
  (void)startMs;
  while (g_threadRun.load()) {
    plat::SleepMs(10);
    uint32_t now = plat::NowMs();
    elapsed += static_cast<uint32_t>(now - last);
    last = now;
    uint64_t due = elapsed * kDeviceRate / 1000;
    std::lock_guard<std::mutex> lk(g_devLock);
    if (g_sink && due > emitted) {
      MixInto(g_sink.get(), static_cast<uint32_t>(due - emitted));
      emitted = due;
    }
  }
}

}  // namespace

bool DeviceOpen() {
  DeviceClose();
  const char* env = std::getenv("KIV_AUDIO");
  std::string spec = env && *env ? env : "sdl";
  std::unique_ptr<Sink> sink;
  bool ok = true;
  if (spec.rfind("wav:", 0) == 0) {
    auto w = std::make_unique<WavSink>();
    if (spec.size() > 4 && w->Open(spec.c_str() + 4)) {
      sink = std::move(w);
    } else {
      if (spec.size() <= 4) PLAT_ERROR("audio: KIV_AUDIO=wav: needs a file path");
      ok = false;
    }
  } else if (spec == "sdl") {
    auto s = std::make_unique<SdlSink>();
    if (s->Open()) sink = std::move(s);
  } else if (spec != "null") {
    PLAT_WARN("audio: unknown KIV_AUDIO value '%s'; using no sound output", spec.c_str());
  }
  if (!sink) sink = std::make_unique<NullSink>();
  std::lock_guard<std::mutex> lk(g_devLock);
  g_sinkName = sink->Name();
  g_pumped = !sink->SelfDriven() && plat::ClockIsManual();
  bool needThread = !sink->SelfDriven() && !g_pumped;
  g_sink = std::move(sink);
  if (needThread) {
    g_threadRun.store(true);
    g_thread = std::thread(PaceThread);
  }
  return ok;
}

void DeviceClose() {
  if (g_thread.joinable()) {
    g_threadRun.store(false);
    g_thread.join();
  }
  std::unique_ptr<Sink> old;
  {
    std::lock_guard<std::mutex> lk(g_devLock);
    old = std::move(g_sink);
    g_sinkName.clear();
    g_pumped = false;
  }
  old.reset();  // outside the lock: the SDL sink waits for its callback
}

std::string DeviceSinkName() {
  std::lock_guard<std::mutex> lk(g_devLock);
  return g_sinkName;
}

bool DeviceIsPumped() {
  std::lock_guard<std::mutex> lk(g_devLock);
  return g_pumped;
}

void DevicePump(uint32_t frames) {
  std::lock_guard<std::mutex> lk(g_devLock);
  if (g_sink && g_pumped) MixInto(g_sink.get(), frames);
}

}  // namespace plat::audio
