// A whole run of the library for the tests: headless, null sound, the manual clock from 1000,
// scripted input, a frame cap and the program's start function; `after` runs between the end of
// the run and the library's uninit (the library is still there to be asked).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kiv.h"
#include "kiv/runtime/file_internal.h"
#include "platform/clock.h"
#include "support/support.h"

namespace kivtest {

inline void HeadlessRun(const std::string& input, int frames, int (*start)(), bool debug,
                        const std::function<void()>& after = {}) {
  TempDir dir;
  WriteFileText(dir.path() / "input.txt", input);
  ScopedEnv host("KIV_HOST", "headless");
  ScopedEnv audio("KIV_AUDIO", "null");
  ScopedEnv dbg("KIV_DEBUG", debug ? "1" : nullptr);
  ScopedEnv cap("KIV_MAX_FRAMES", std::to_string(frames).c_str());
  ScopedEnv in("KIV_INPUT", (dir.path() / "input.txt").c_str());
  KivSystemPathSetBase(dir.str().c_str());
  plat::ClockSetManual(true, 1000);
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.startFunction = start;
  EXPECT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  if (after) after();
  EXPECT_EQ(KivUninit(), 1);
  plat::ClockSetManual(false);
  KivSystemPathSetBase("");
}

}  // namespace kivtest
