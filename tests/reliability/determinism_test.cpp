// Determinism under load: headless runs under the manual clock with scripted input give the same
// frames, sound and files however busy the machine is. Several copies run at once while busy
// threads keep every core occupied, and their outputs must match byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "support/support.h"
#include "tools/reliability/reliability.h"

namespace {

namespace fs = std::filesystem;
namespace rel = reliability;

constexpr int kCopies = 4;

// Busy threads on every core for the life of the object.
struct Load {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  Load() {
    const unsigned n = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
      threads.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!stop.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  ~Load() {
    stop.store(true);
    for (auto& t : threads) t.join();
  }
};

// A mono 16-bit WAV tone of `n` samples at 22,050 Hz.
std::vector<uint8_t> Tone(uint32_t n) {
  std::vector<uint8_t> w;
  auto u32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) w.push_back(uint8_t(v >> (8 * k))); };
  auto u16 = [&](uint16_t v) { w.push_back(uint8_t(v)); w.push_back(uint8_t(v >> 8)); };
  for (char c : std::string("RIFF")) w.push_back(uint8_t(c));
  u32(36 + 2 * n);
  for (char c : std::string("WAVEfmt ")) w.push_back(uint8_t(c));
  u32(16); u16(1); u16(1); u32(22050); u32(44100); u16(2); u16(16);
  for (char c : std::string("data")) w.push_back(uint8_t(c));
  u32(2 * n);
  for (uint32_t i = 0; i < n; ++i) u16(uint16_t(int16_t(8000 * std::sin(i * 0.05))));
  return w;
}

TEST(Determinism, parallel_runs_on_a_busy_machine_give_the_same_bytes) {
  kivtest::TempDir dir;
  std::string err;
  std::vector<rel::Game> games(kCopies);
  for (int i = 0; i < kCopies; ++i) {
    ASSERT_TRUE(rel::MakeCounterGame(KIV_BIN_DIR, dir.path() / ("game" + std::to_string(i)), &games[i], &err)) << err;
  }
  rel::WriteText(dir.path() / "input.txt",
                 "frame 5 mouse 100 100\nframe 20 click left\n");
  kivtest::WriteFileBytes(dir.path() / "tone.wav", Tone(22050));
  std::vector<rel::Process> games_, players;
  {
    Load load;
    for (int i = 0; i < kCopies; ++i) {
      const fs::path scratch = dir.path() / ("run" + std::to_string(i));
      fs::create_directories(scratch / "dump");
      rel::Env env = rel::RunEnv(scratch, {{"KIV_CLOCK", "manual"}, {"KIV_SEED", "7"}, {"KIV_ANSWERS", "no"},
                                           {"KIV_INPUT", (dir.path() / "input.txt").string()},
                                           {"KIV_DUMP", (scratch / "dump").string()},
                                           {"KIV_DUMP_FRAMES", "1,2,10-12,19-21"}, {"KIV_WORK", "barrier"}});
      games_.push_back(rel::Spawn(games[i].program(), {}, env, scratch / "game.txt"));
      rel::Env play = rel::RunEnv(scratch, {{"KIV_CLOCK", "manual"}, {"KIV_AUDIO", "wav:" + (scratch / "out.wav").string()}});
      players.push_back(rel::Spawn(fs::path(KIV_BIN_DIR) / "kivplay",
                                   {"--seconds", "1", "--se", (dir.path() / "tone.wav").string(), "--se-pan", "300"},
                                   play, scratch / "play.txt"));
    }
    for (int i = 0; i < kCopies; ++i) {
      for (const rel::Process& p : {games_[i], players[i]}) {
        const rel::Exit e = rel::WaitExit(p, 120000, p.started);
        ASSERT_TRUE(e.exited && e.code == 0) << "copy " << i << ": " << rel::Describe(e);
      }
    }
  }
  auto outputs = [&](int i) {
    const fs::path scratch = dir.path() / ("run" + std::to_string(i));
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& e : fs::directory_iterator(scratch / "dump")) out["dump/" + e.path().filename().string()] = rel::ReadBytes(e.path());
    out["out.wav"] = rel::ReadBytes(scratch / "out.wav");
    for (const char* name : {"system.dat", "config.dat", "access.dat"}) out[name] = rel::ReadBytes(games[i].save() / name);
    return out;
  };
  const auto first = outputs(0);
  // Frames 1 to 20 drawn (the click ends the game in frame 20), the sound, three files.
  EXPECT_EQ(first.size(), 7u + 1 + 3);
  EXPECT_GT(first.at("out.wav").size(), 44u * 1000);
  EXPECT_EQ(rel::SystemCell(first.at("system.dat"), 0), 1);  // the click ended the first count
  for (int i = 1; i < kCopies; ++i) {
    const auto other = outputs(i);
    ASSERT_EQ(other.size(), first.size()) << "copy " << i;
    for (const auto& [name, bytes] : first) EXPECT_TRUE(other.at(name) == bytes) << "copy " << i << ": " << name;
  }
}

}  // namespace
