// Full-window movies: ".mpg" (MPEG-1 program streams, loose or inside an
// archive) and ".wmv" (when the start record's wmvEnabled is set), with their
// sound, over the whole window.
//
// While a movie plays the library's own frame drawing is suspended and IsMovie
// reports 1; the frame loop shows the movie's frames, watches the skip keys
// (Escape and the right button; with skip keys, also Space, Return and the
// left button) and ends the movie when it is over or skipped. A skip fades
// picture and sound out over 1000 ms when transitions are on.
#pragma once

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Game thread. Starts the movie `name` (Shift-JIS). 1 playing, 0 when the name
// is neither ".mpg" nor an allowed ".wmv" or the movie cannot be opened.
KIV_API int KivVideoPlay(const char* name, int skipKeys);
// Stores the low 2 bits of `type` as the movie's volume type (0: music volume,
// 1: type 0 volume, 2: their product, 3: their difference). Returns the bits
// that changed.
KIV_API int KivSetVideoVolumeType(int type);
// Copy the skip state (state, fade length, fade start) aside and back.
KIV_API void KivVideoSaveState(void);
KIV_API void KivVideoRestoreState(void);

#ifdef __cplusplus
}
#endif
