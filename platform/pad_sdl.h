// The first game controller through SDL's controller interface (the standard
// layout: A B X Y, shoulders, sticks, triggers, direction pad), with hot-plug.
// Needs no window: it starts only SDL's controller subsystem.
//
// Threads: one thread at a time (the window thread in the library).
#pragma once

#include "platform/host.h"

namespace plat {

class PadSdl {
 public:
  ~PadSdl() { Close(); }
  // Starts controller support; loads the mapping database file when one is
  // given and exists (a bad file is logged and ignored). True when support
  // runs, also with no controller attached.
  bool Open(const char* mappingFile);
  void Close();
  bool IsOpen() const { return started_; }
  // Reads the first controller, closing one that was unplugged and opening
  // the next attached one. False (and *out zeroed) when none is connected.
  bool Read(HostPad* out);

 private:
  void* ctrl_ = nullptr;  // SDL_GameController
  bool started_ = false;
};

}  // namespace plat
