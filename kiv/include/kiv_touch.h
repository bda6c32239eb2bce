// Touch registration and gestures.
//
// Touch points come from the system's touch events: point 0 down acts as the
// primary button (key bits 23 and 30), and while touch input is enabled a
// right press from touch or pen acts as Escape. Any thread; 0 without a core.
//
// The window turns the fingers into gestures: zoom (two fingers moving apart
// or together), pan (one or two fingers moving), rotate (two fingers turning),
// two-finger tap and press and tap (a second finger tapping while the first is
// held). Each gesture is reported as a sequence of records, the first with
// KIV_GF_BEGIN and the last with KIV_GF_END, handed to the installed hook on
// the game thread at the start of the next frame.
#pragma once

#include <stdint.h>

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Gesture ids and record flags.
#define KIV_GID_ZOOM 3
#define KIV_GID_PAN 4
#define KIV_GID_ROTATE 5
#define KIV_GID_TWOFINGERTAP 6
#define KIV_GID_PRESSANDTAP 7
#define KIV_GF_BEGIN 1
#define KIV_GF_INERTIA 2
#define KIV_GF_END 4

// The 48-byte gesture record (little-endian, the system's gesture information
// layout). Positions are screen pixels. `arguments` by id: zoom, pan and
// two-finger tap the distance between the two fingers (pan with one finger:
// 0); rotate the angle turned since the start (counter-clockwise positive),
// as (angle + 2 pi) / (4 pi) x 65535; press and tap the second finger's
// position, x in the low 16 bits and y in the next 16 (both signed).
typedef struct KivGesture {
  uint32_t size;       // 48
  uint32_t flags;      // KIV_GF_*
  uint32_t id;         // KIV_GID_*
  uint32_t target;     // 0
  int16_t x, y;        // where: the fingers' centre (one finger: its place)
  uint32_t instance;   // the gesture's number (one per begin)
  uint32_t sequence;   // the record's number
  uint32_t reserved0;
  uint64_t arguments;
  uint32_t extraArgs;  // 0
  uint32_t reserved1;
} KivGesture;

// Called with each reported gesture record (game thread).
typedef void (*KivGestureHook)(const KivGesture* record);

// Off (low byte non-zero) stops taking touch events; 0 takes them again. The
// touch-off flag becomes the low byte, which is returned (0 without touch
// support on this system).
KIV_API int KivTouchMode(int off);
// The touch-off flag.
KIV_API int KivIsTouchMode(void);
// Stores the touch-enabled flag (low byte) that the window thread consults;
// returns it.
KIV_API int KivTouchEnable(int value);
// 1 while the window takes touch events, else 0.
KIV_API int KivIsTouch(void);
// Installs the gesture hook: `value` is a KivGestureHook's address, 0 none
// (gestures are then only kept as the last record). Returns it.
KIV_API intptr_t KivSetGesture(intptr_t value);
// Copies the last reported gesture record (zero before the first) to out
// (when not null); returns out.
KIV_API KivGesture* KivGetGesture(KivGesture* out);
// 1 while the fingers make a gesture (zoom, pan or rotate), else 0.
KIV_API int KivGestureCheck(void);

#ifdef __cplusplus
}
#endif
