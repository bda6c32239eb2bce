// Whole-program runs of a fixture game that plays a movie: the library loads
// the movie decoder (dll/libKivMovie.so beside it) only then, so it does not
// need the codec libraries itself; the movie shows; and without the plugin the
// movie is refused with a logged reason while the game goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/movie_encode.h"
#include "tests/ostrel/game_folder.h"

namespace {

// The libraries that `file` names as needed (readelf's dynamic section).
std::string Needed(const std::string& file) {
  std::string out;
  FILE* p = popen(("readelf -d '" + file + "' 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, p))
    if (std::string(line).find("(NEEDED)") != std::string::npos) out += line;
  pclose(p);
  return out;
}

TEST(MoviePlugin, TheLibraryLeavesTheCodecLibrariesToThePlugin) {
  const std::string dll = std::string(KIV_BIN_DIR) + "/dll/";
  const std::string kiv = Needed(dll + "libKiv.so"), movie = Needed(dll + "libKivMovie.so");
  ASSERT_FALSE(kiv.empty());
  EXPECT_EQ(kiv.find("libavcodec"), std::string::npos) << kiv;
  EXPECT_EQ(kiv.find("libavformat"), std::string::npos) << kiv;
  EXPECT_NE(movie.find("libavcodec"), std::string::npos) << movie;
}

struct MovieGame : ostreltest::GameFolder {
  void SetUp() override {
    MakeGame("Acme Soft/Movie Team", "Movies");
    plat::movie::EncodeParams p;
    p.width = 320;
    p.height = 240;
    p.frames = 50;  // two seconds
    p.audio = false;
    p.colour = [](int32_t) { return 0xE02020u; };
    std::string err;
    ASSERT_TRUE(plat::movie::EncodeMovie(p, (game / "OP.mpg").string(), &err)) << err;
  }
};

// The movie, then a green square at (1000, 0) once the script goes on.
constexpr const char* kGame = R"(
.file OP.MPG
.file #FF00FF00
  movie_play file:OP.MPG, #0
  sp_create 5, file:#FF00FF00, 1000, 0, 64, 64
  run 0, 0, 0
idle:
  wait_frame
  jmp @idle
)";

TEST_F(MovieGame, TheMoviePlaysThroughThePlugin) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's thread-local interceptor faults at exit in the destructors of the codec
  // stack's TLS-using libraries that the plugin loads with dlopen: nothing of ours runs there.
  GTEST_SKIP() << "the codec plugin's libraries end badly under ThreadSanitizer";
#endif
  Script(kGame);
  ostreltest::Outcome r = RunDumped("30,200", 202);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("movie decoder"), std::string::npos) << r.err;
  const uint32_t mid = Probe(30, 640, 360);  // the movie, scaled to the screen
  EXPECT_GT(int((mid >> 16) & 0xFF), 180) << std::hex << mid;
  EXPECT_LT(int((mid >> 8) & 0xFF), 80) << std::hex << mid;
  EXPECT_TRUE(Near(Probe(200, 1010, 10), 0xFF00FF00u));
}

TEST_F(MovieGame, WithoutThePluginTheMovieIsRefusedAndTheGameGoesOn) {
  namespace fs = std::filesystem;
  fs::remove(game / "dll");
  fs::create_directory(game / "dll");
  fs::create_symlink(fs::path(KIV_BIN_DIR) / "dll" / "libKiv.so", game / "dll" / "libKiv.so");
  Script(kGame);
  ostreltest::Outcome r = RunDumped("30,200", 202);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("libKivMovie.so cannot be loaded"), std::string::npos) << r.err;
  EXPECT_FALSE(Near(Probe(30, 640, 360), 0xFFE02020u));
  EXPECT_TRUE(Near(Probe(200, 1010, 10), 0xFF00FF00u));
}

}  // namespace
