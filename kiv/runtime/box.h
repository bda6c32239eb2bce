// The message boxes drawn in the game's window: the quit question, errors and the program's own
// boxes appear over the game's frame, drawn with the program's text font, and take the keyboard
// and the pointer until answered; the frame goes on behind them (and is dumped with them). See
// box.cpp.
#pragma once

#include "platform/host.h"

// Asks in the game's window (texts UTF-8): from the window thread (a nested pump serves the
// window meanwhile), from the game thread (the box's own frames, as a dialog's), or from another
// thread (it waits). False when the box cannot be shown there: no frame is drawn yet or any
// more, no window and no scripted input, or another box is open (the caller then takes the
// host's way).
bool KivBoxAsk(const char* textUtf8, const char* captionUtf8, plat::BoxKind kind, plat::BoxAnswer def,
               plat::BoxAnswer* out);
// Window thread: the open box's share of the system's events (keys, the pointer). True when the
// event is the box's and goes no further.
bool KivBoxOnHostEvent(const plat::HostEvent& ev);
// Game thread, at the end of each frame's drawing: the open box over the frame.
void KivBoxDraw(void* renderer);
// True while a box is open.
bool KivBoxOpen();
