// The movie decoder core on movies made here: colour steps at chosen times,
// the sound, reads bounded to the region, damaged and truncated data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/movie_encode.h"
#include "platform/movie_ff.h"
#include "support/support.h"

namespace {

using namespace plat::movie;

// Mean colour (0xRRGGBB) of a frame's centre.
uint32_t Centre(const Frame& f) {
  const uint32_t p = f.pixels[static_cast<size_t>(f.height / 2) * f.width + f.width / 2];
  return p & 0xFFFFFF;
}

bool Near(uint32_t a, uint32_t b, int tol) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255)) > tol) return false;
  return true;
}

struct Fixture {
  kivtest::TempDir dir;
  std::vector<uint8_t> Make(const EncodeParams& params) {
    std::string path = dir.str() + "/m.bin";
    std::string err;
    EXPECT_TRUE(EncodeMovie(params, path, &err)) << err;
    return kivtest::ReadFileBytes(path);
  }
};

Region Mem(const std::vector<uint8_t>& b) {
  Region r;
  r.memory = b.data();
  r.length = static_cast<int64_t>(b.size());
  return r;
}

TEST(MovieCore, ColourStepsAtChosenTimesInBothContainers) {
  for (bool asf : {false, true}) {
    SCOPED_TRACE(asf ? "asf" : "mpeg");
    Fixture fx;
    EncodeParams params;
    params.asf = asf;
    params.frames = 75;  // 3 s at 25 fps
    auto bytes = fx.Make(params);
    std::vector<int16_t> sound;
    Options o;
    o.lockstep = true;
    o.audioSink = [&](const int16_t* f, uint32_t n) {
      sound.insert(sound.end(), f, f + 2 * n);
      return n;
    };
    std::string err;
    auto p = Player::Open(Mem(bytes), o, &err);
    ASSERT_TRUE(p) << err;
    EXPECT_EQ(p->info().width, 160);
    EXPECT_EQ(p->info().height, 120);
    EXPECT_TRUE(p->info().hasAudio);
    EXPECT_EQ(p->info().container, asf ? "asf" : "mpeg");
    Frame f;
    for (int ms : {0, 500, 1000, 1500, 2000, 2900}) {
      p->FrameAt(ms, &f);
      ASSERT_GE(f.ms, 0) << ms;
      EXPECT_LE(f.ms, ms);
      EXPECT_TRUE(Near(Centre(f), EncodeStepColour(ms * 25 / 1000, 25), 8))
          << ms << ": " << std::hex << Centre(f);
      EXPECT_EQ(f.pixels[0] >> 24, 0xFFu);
    }
    for (int i = 0; i < 100 && p->status() == Status::Running; ++i) p->FrameAt(10000, &f);
    EXPECT_EQ(p->status(), Status::Ended);
    // The tone: about 3 s of a 1 kHz sine (zero crossings), not silence.
    ASSERT_GT(sound.size(), 2u * 44100 * 2);
    int crossings = 0;
    for (size_t i = 2 * 4410; i + 2 < 2 * 44100; i += 2)
      if ((sound[i] < 0) != (sound[i + 2] < 0)) ++crossings;
    EXPECT_NEAR(crossings, 2 * 900, 60);
  }
}

TEST(MovieCore, SeekGoesBackAndPlaysOn) {
  Fixture fx;
  EncodeParams params;
  params.frames = 75;
  params.audio = false;
  auto bytes = fx.Make(params);
  Options o;
  o.lockstep = true;
  std::string err;
  auto p = Player::Open(Mem(bytes), o, &err);
  ASSERT_TRUE(p) << err;
  EXPECT_FALSE(p->info().hasAudio);
  Frame f;
  p->FrameAt(2500, &f);
  EXPECT_TRUE(Near(Centre(f), EncodeStepColour(62, 25), 8));
  p->Seek(1200);
  f = Frame{};
  ASSERT_TRUE(p->FrameAt(1300, &f));
  EXPECT_GE(f.ms, 1200);
  EXPECT_TRUE(Near(Centre(f), EncodeStepColour(30, 25), 8)) << std::hex << Centre(f);
  p->Seek(0);
  f = Frame{};
  ASSERT_TRUE(p->FrameAt(0, &f));
  EXPECT_EQ(f.ms, 0);
  EXPECT_TRUE(Near(Centre(f), EncodeStepColour(0, 25), 8));
}

TEST(MovieCore, RegionReadsStayInsideTheRegion) {
  Fixture fx;
  EncodeParams params;
  params.frames = 10;
  auto bytes = fx.Make(params);
  // The movie inside a larger file, between other bytes.
  std::vector<uint8_t> file(1000, 0xAA);
  // GCC 12 misreads the inlined memmove of this insert as reaching past the old end.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
  file.insert(file.end(), bytes.begin(), bytes.end());
#pragma GCC diagnostic pop
  file.insert(file.end(), 5000, 0x55);
  std::string path = fx.dir.str() + "/pack.bin";
  kivtest::WriteFileBytes(path, file);
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Region r;
  r.fd = fd;
  r.base = 1000;
  r.length = static_cast<int64_t>(bytes.size());
  RegionReader rd(r);
  EXPECT_EQ(rd.Seek(-1), -1);
  EXPECT_EQ(rd.Seek(r.length + 1), -1);
  EXPECT_EQ(rd.Seek(r.length), r.length);
  uint8_t buf[64];
  EXPECT_EQ(rd.Read(buf, 64), 0);
  EXPECT_EQ(rd.Seek(r.length - 10), r.length - 10);
  EXPECT_EQ(rd.Read(buf, 64), 10);
  EXPECT_EQ(0, std::memcmp(buf, bytes.data() + bytes.size() - 10, 10));
  Options o;
  o.lockstep = true;
  std::string err;
  auto p = Player::Open(r, o, &err);
  ASSERT_TRUE(p) << err;
  Frame f;
  p->FrameAt(200, &f);
  EXPECT_TRUE(Near(Centre(f), EncodeStepColour(0, 25), 8));
  p.reset();
  close(fd);
}

TEST(MovieCore, DamagedTruncatedAndForeignDataFailOrEndCleanly) {
  Fixture fx;
  EncodeParams params;
  params.frames = 25;
  auto bytes = fx.Make(params);
  std::string err;
  Options o;
  o.lockstep = true;
  // Not a movie at all.
  std::vector<uint8_t> junk(4096, 0x42);
  EXPECT_FALSE(Player::Open(Mem(junk), o, &err));
  EXPECT_FALSE(err.empty());
  Region empty;
  EXPECT_FALSE(Player::Open(empty, o, &err));
  // Truncated at several places, and with bytes overwritten: no crash, and
  // whatever opens runs to an end.
  for (size_t cut : {size_t{100}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 7}) {
    std::vector<uint8_t> b(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    auto p = Player::Open(Mem(b), o, &err);
    if (!p) continue;
    Frame f;
    for (int i = 0; i < 50 && p->status() == Status::Running; ++i) p->FrameAt(i * 100, &f);
    EXPECT_NE(p->status(), Status::Running) << cut;
  }
  std::vector<uint8_t> b = bytes;
  for (size_t i = 2048; i < b.size(); i += 97) b[i] ^= 0x5A;
  if (auto p = Player::Open(Mem(b), o, &err)) {
    Frame f;
    for (int i = 0; i < 50 && p->status() == Status::Running; ++i) p->FrameAt(i * 100, &f);
    EXPECT_NE(p->status(), Status::Running);
  }
}

TEST(MovieCore, AReadErrorIsReportedAsAFailure) {
  Fixture fx;
  EncodeParams params;
  params.frames = 300;
  auto bytes = fx.Make(params);
  Options o;
  o.lockstep = true;
  o.audioSink = [](const int16_t*, uint32_t n) { return n; };
  std::string err;
  SetReadFailureForTest(static_cast<int64_t>(bytes.size() / 2));
  auto p = Player::Open(Mem(bytes), o, &err);
  ASSERT_TRUE(p) << err;
  Frame f;
  for (int i = 0; i < 130 && p->status() == Status::Running; ++i) p->FrameAt(i * 100, &f);
  SetReadFailureForTest(-1);
  EXPECT_EQ(p->status(), Status::Failed);
  EXPECT_NE(p->error().find("read error"), std::string::npos) << p->error();
}

}  // namespace
