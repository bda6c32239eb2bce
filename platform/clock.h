// The millisecond clock behind every time stamp of the system.
//
// The real clock is CLOCK_MONOTONIC in milliseconds, truncated to 32 bits (it
// wraps after about 49.7 days, so every comparison of two stamps must use the
// unsigned difference). The manual clock (KIV_CLOCK=manual or manual:START) is
// for tests: it stands still until the pacing thread advances it, so runs are
// deterministic and take no real time.
#pragma once

#include <cstdint>

namespace plat {

// Reads KIV_CLOCK once; later calls do nothing. Called at library start-up.
void ClockConfigureFromEnv();
// Switches to the manual clock at `start`, or back to the real clock (tests).
void ClockSetManual(bool manual, uint32_t start = 0);
bool ClockIsManual();

// Current time stamp in ms (any thread).
uint32_t NowMs();

// The frame pacing sleep of the thread that owns the clock (the game thread):
// the real clock sleeps; the manual clock advances by `ms` at once.
void PaceSleepMs(uint32_t ms);
// The same as PaceSleepMs(target - NowMs()) measured against one absolute
// deadline: the real clock sleeps until the millisecond stamp `target` begins
// (clock_nanosleep on an absolute time, so the wake-up does not drift by the
// time spent reading the clock); the manual clock advances to `target`.
// Returns at once when `target` is not ahead (at most 2^31 ms ahead counts).
void PaceSleepUntilMs(uint32_t target);
// Advances the manual clock by `ms` (no effect on the real clock).
void ClockAdvance(uint32_t ms);

// A real sleep for any other waiting (polling loops, idle pumps). It never
// moves the manual clock, so other threads cannot make a run nondeterministic.
void SleepMs(uint32_t ms);

}  // namespace plat
