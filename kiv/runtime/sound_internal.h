// Sound module: what start-up, the frame loop and the movie player call.
#pragma once

#include <cstdint>

// Starts the sound output: opens the sink chosen by KIV_AUDIO (sdl by default,
// null, wav:PATH), creates the channel records and starts the sound thread.
// Called once by library start-up on the main thread. Returns 1, or 0 when
// the sound output could not start (a device that does not open is not a
// failure: the null sink takes its place with a log line).
int KivSoundInit(void);
// Stops the sound thread, releases every channel and closes the sink (a WAV
// sink's header is completed). Safe to call when KivSoundInit failed or was
// never called.
void KivSoundUninit(void);

// Called by the frame loop once per frame on the game thread, after the
// frame time stamp is taken. Under the manual clock it mixes exactly the
// samples due for the time elapsed since the last call (44,100 per second)
// into the sink and runs the sound thread's work synchronously, so the
// output is deterministic; with the real clock it does nothing.
void KivSoundFramePump(void);

// Converts a linear volume 0-10000 (master already applied) to hundredths of a
// decibel: 0 -> -10000, else trunc(2000 * log10(a / 10000)).
int KivVolumeToDb(int a);

// Tests: replaces the time source of fades (default: the frame time stamp).
void KivSoundSetTimeSourceForTest(uint32_t (*now)(void));
