// The debug windows on a real X display (KIV_TEST_DISPLAY; skipped without
// one): in debug mode the status rows and the named windows get windows of
// their own; a named window made while running appears, and goes when deleted.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "kiv.h"
#include "kiv/runtime/file_internal.h"
#include "support/support.h"

namespace {

struct Seen {
  int frame = 0;
  std::set<std::string> at20, at40;
} g_seen;

void Titles(void* out) {
  auto* titles = static_cast<std::set<std::string>*>(out);
  for (Uint32 id = 1; id < 64; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) titles->insert(SDL_GetWindowTitle(w));
}

void Create(void*) { KivDebugWindowCreate(30, "notes", 1); }
void Delete(void*) { KivDebugWindowDelete(30); }

int Proc(void*) {
  const int f = ++g_seen.frame;
  if (f == 5) {
    KivAttachProcess(Create, nullptr);
    KivDebugPrintf(30, nullptr, "a line");
  }
  if (f == 20) KivAttachProcess(Titles, &g_seen.at20);
  if (f == 25) KivAttachProcess(Delete, nullptr);
  if (f == 40) KivAttachProcess(Titles, &g_seen.at40);
  return 0;
}
int Start() { return KivTaskCreate(Proc, nullptr, 4, nullptr, KIV_TASK_CHILD, nullptr, "views") ? 1 : 0; }

TEST(DebugViewX11, StatusAndNamedWindowsAppearAndGo) {
  const char* d = std::getenv("KIV_TEST_DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "KIV_TEST_DISPLAY is not set: no X display for this test";
  kivtest::TempDir dir;
  kivtest::ScopedEnv disp("DISPLAY", d);
  kivtest::ScopedEnv wl("WAYLAND_DISPLAY", "");
  kivtest::ScopedEnv drv("SDL_VIDEODRIVER", "x11");
  kivtest::ScopedEnv host("KIV_HOST", "sdl");
  kivtest::ScopedEnv audio("KIV_AUDIO", "null");
  kivtest::ScopedEnv debug("KIV_DEBUG", "1");
  kivtest::ScopedEnv cap("KIV_MAX_FRAMES", "45");
  KivSystemPathSetBase(dir.str().c_str());
  g_seen = Seen{};
  {
    kivtest::SystemLibraryAllocations systemLibraries;
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.startFunction = Start;
    p.frameRate = 30;
    ASSERT_EQ(KivInit(&p), 1);
    EXPECT_EQ(KivRun(), 0);
    KivUninit();
  }
  KivSystemPathSetBase("");
  EXPECT_TRUE(g_seen.at20.count("status"));
  EXPECT_TRUE(g_seen.at20.count("system"));
  EXPECT_TRUE(g_seen.at20.count("notes"));
  EXPECT_TRUE(g_seen.at40.count("status"));
  EXPECT_FALSE(g_seen.at40.count("notes"));
}

}  // namespace
