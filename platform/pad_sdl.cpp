// The SDL game controller (see pad_sdl.h).
#include "platform/pad_sdl.h"

#include <SDL.h>

#include "platform/fs.h"
#include "platform/log.h"

namespace plat {

// Polls one SDL game controller and turns its state into a HostPad. Open starts SDL's controller
// subsystem, Read refreshes SDL's state and fills the pad, and Close undoes both. started_ tells
// that the subsystem runs; ctrl_ is the opened controller, or null until Read finds one. Plugging
// and unplugging are noticed only inside Read, so it has to be called regularly.
bool PadSdl::Open(const char* mappingFile) {
  if (started_) return true;
  // Starting the controllers starts SDL's events, which would take over SIGINT and SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    Log(LogLevel::Warning, "game controllers unavailable: %s", SDL_GetError());
    return false;
  }
  started_ = true;
  if (mappingFile && *mappingFile && fs::FileExists(mappingFile)) {
    if (SDL_GameControllerAddMappingsFromFile(mappingFile) < 0)
      Log(LogLevel::Error, "controller mappings %s not read: %s", mappingFile, SDL_GetError());
  }
  return true;
}

void PadSdl::Close() {
  // The controller is closed while its subsystem still runs. Both members are reset, so a second
  // Close, such as the destructor's, does nothing.
  if (ctrl_) SDL_GameControllerClose(static_cast<SDL_GameController*>(ctrl_));
  ctrl_ = nullptr;
  if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  started_ = false;
}

bool PadSdl::Read(HostPad* out) {
  *out = HostPad{};
  if (!started_) return false;
  // Refreshes what the getters below report, so Read needs no event loop.
  SDL_GameControllerUpdate();
  auto* c = static_cast<SDL_GameController*>(ctrl_);
  if (c && !SDL_GameControllerGetAttached(c)) {
    SDL_GameControllerClose(c);
    c = nullptr;
    ctrl_ = nullptr;
  }
  // Also reached right after an unplug, so another controller can take over in the same call.
  if (!c) {
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n && !c; ++i) {
      if (SDL_IsGameController(i)) c = SDL_GameControllerOpen(i);
    }
    ctrl_ = c;
    if (!c) return false;
  }
  // The index here is the bit number in buttons: A is bit 0, START at index 6 gives 0x40.
  static const SDL_GameControllerButton kButtons[kPadButtonCount] = {
      SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X,
      SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_GUIDE,
      SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK,
      SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_DPAD_UP,
      SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
  };
  static const SDL_GameControllerAxis kAxes[kPadAxisCount] = {
      SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,        SDL_CONTROLLER_AXIS_RIGHTX,
      SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
  };
  out->connected = true;
  for (int i = 0; i < kPadButtonCount; ++i)
    if (SDL_GameControllerGetButton(c, kButtons[i])) out->buttons |= 1u << i;
  for (int i = 0; i < kPadAxisCount; ++i) out->axes[i] = SDL_GameControllerGetAxis(c, kAxes[i]);
  return true;
}

}  // namespace plat
