// Run settings chosen by environment variables, read once per process.
//
//   KIV_HOST=headless|sdl   which host (unset: SDL when a display exists, else headless)
//   KIV_MAX_FRAMES=N        after N frames the game thread asks for the end
//   KIV_WORK=barrier        a work job posted in frame k finishes before frame k+1
//   KIV_ANSWERS=yes,no,...  answers to message boxes, in order (text:..., cancel: dialogs)
//   KIV_DEBUG=1             forces debug mode
// (KIV_CLOCK is read by clock.h, KIV_SEED by the random table.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class HostChoice { Auto, Headless, Sdl };

struct EnvSettings {
  HostChoice host = HostChoice::Auto;
  uint32_t maxFrames = 0;        // 0 = no cap
  bool workBarrier = false;
  bool forceDebug = false;
  bool answersSet = false;       // KIV_ANSWERS present (even empty)
  std::vector<std::string> answers;  // lower-case words; "text:" answers as written
};

// The settings, read from the environment on first use (thread-safe).
const EnvSettings& Env();
// Reads the environment again (tests change variables between runs).
void EnvReload();
// Parses a settings block from explicit values (null = unset). Pure.
EnvSettings EnvParse(const char* host, const char* maxFrames, const char* work,
                     const char* answers, const char* debug);

}  // namespace plat
