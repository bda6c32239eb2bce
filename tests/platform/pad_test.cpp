// The game controller through SDL's virtual joystick: no hardware and no
// video. Buttons and axes reach the pad state; unplugging it mid-run is
// harmless and a new one is found.
#include <SDL.h>
#include <gtest/gtest.h>

#include "kiv/runtime/input_internal.h"
#include "platform/pad_sdl.h"

namespace {

int AttachVirtualPad() {
#if SDL_VERSION_ATLEAST(2, 24, 0)
  SDL_VirtualJoystickDesc d;
  SDL_zero(d);
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  d.name = "kiv test pad";
  return SDL_JoystickAttachVirtualEx(&d);
#else
  return -1;
#endif
}

TEST(Pad, VirtualControllerDrivesThePadAndUnplugIsHarmless) {
  plat::PadSdl pad;
  if (!pad.Open(nullptr)) GTEST_SKIP() << "no SDL controller support here";
  plat::HostPad st;
  EXPECT_FALSE(pad.Read(&st));  // nothing attached
  const int index = AttachVirtualPad();
  if (index < 0) GTEST_SKIP() << "SDL has no virtual joysticks: " << SDL_GetError();
  SDL_Joystick* j = SDL_JoystickOpen(index);
  ASSERT_NE(j, nullptr);
  ASSERT_TRUE(pad.Read(&st));
  EXPECT_TRUE(st.connected);
  EXPECT_EQ(st.buttons, 0u);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_START, 1);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, -32768);
  ASSERT_TRUE(pad.Read(&st));
  EXPECT_EQ(st.buttons, (1u << plat::kPadA) | (1u << plat::kPadStart));
  EXPECT_EQ(st.axes[plat::kPadLX], -32768);
  EXPECT_EQ(KivJoyBits(st), 0x10u | (0x10u << 7) | 4u);
  // Unplugged between two reads: disconnected, all zero, no crash.
  SDL_JoystickClose(j);
  SDL_JoystickDetachVirtual(index);
  EXPECT_FALSE(pad.Read(&st));
  EXPECT_FALSE(st.connected);
  EXPECT_EQ(KivJoyBits(st), 0u);
  EXPECT_FALSE(pad.Read(&st));
  // Plugged again: found on the next read.
  const int again = AttachVirtualPad();
  ASSERT_GE(again, 0);
  EXPECT_TRUE(pad.Read(&st));
  SDL_JoystickDetachVirtual(again);
  EXPECT_FALSE(pad.Read(&st));
  pad.Close();
}

}  // namespace
