// Debug windows and debug output.
//
// In debug mode the library keeps named debug windows: 1 a text log, 2 a
// labelled log (label and text columns), 3 a variable view of a program
// array. On this platform the windows are a model in memory (rows, visibility,
// placement); each text-log window mirrors its lines into "<name>.txt" in the
// debug report folder "_KIV_DEBUG_REPORT_" of the base folder, and placements
// are kept in "setting.ini" in the base folder. Window 0 is the library's own
// "system" text log. Outside debug mode every output function returns at once.
//
// Results: the output functions return 1 when done or when there is nothing to
// do (not started, debug off, muted, hidden) and 0 when the target is missing.
#pragma once

#include <stdint.h>

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Window kinds.
#define KIV_DEBUG_TEXT_LOG 1
#define KIV_DEBUG_LABEL_LOG 2
#define KIV_DEBUG_VARIABLE_VIEW 3

// Any thread. Appends one printf-formatted line (at most 2048 characters; a
// longer one is cut and a notice goes to the error log) to window `id`; kind 2
// shows `label` (null = "") beside it. Text-log windows also write the line and
// "\r\n" to their file. 1 when done, muted (state bit 0, every id but 0),
// hidden, not started or debug off; 0 for an id without a window.
KIV_API int KivDebugPrintf(int id, const char* label, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Window thread. Creates a named window (`name` Shift-JIS): placement and
// visibility from setting.ini section `name` ("view" 1, "x" 0, "y" 0, "w" 300,
// "h" 230 by default); kind 1 gets its log file, created anew. 1, or 0 for a
// duplicate id, debug off or a failure (nothing left behind).
KIV_API int KivDebugWindowCreate(int id, const char* name, int kind);
// Window thread. Removes the window, closes its log file, frees its record.
// 1, or 0 for an id without a window.
KIV_API int KivDebugWindowDelete(int id);
// Any thread. Deletes every row of the window. 1, or 0 for an id without a window.
KIV_API int KivDebugWindowDeleteLog(int id);
// Any thread. Binds a variable view to an array: reads the array's address
// from `cell` now (a pointer to a pointer), stores it and `count`, and adds
// `count` rows labelled "0", "1", ... Returns 0; nothing for an id without a window.
KIV_API int KivDebugSetData(int id, void* cell, int count);
// Toggles the window between shown and hidden. 1, or 0 for an id without a window.
KIV_API int KivDebugWindowToggleControl(unsigned int id);
// The main debug state word (bit 0 mutes every named window but id 0); 0
// without a main debug window.
KIV_API int KivDebugWindowGetState(void);
// Stores the state word. 1, or 0 without a main debug window.
KIV_API int KivDebugWindowSetState(int state);
// Stops redrawing the window's list until KivEndUpdate. 1 when done, not
// started or debug off; 0 for an id without a window.
KIV_API int KivBeginUpdate(int id);
// Lets redrawing go on (the argument is ignored). Returns 1.
KIV_API int KivEndUpdate(int ignored);

// Values shown by the main debug window; each a single store, any thread.
KIV_API unsigned long KivDebugSetRegistryCount(int count);
KIV_API unsigned long KivDebugSetEBP(int32_t* value);
KIV_API unsigned long KivDebugSetESP(int32_t* value);
KIV_API int KivDebugSetSaveThumbnail(int value);
KIV_API int KivDebugSetStringNo(int number);
// Copies at most 31 bytes of `text` (null = "") and a terminator into the
// action list text; returns the library's copy.
KIV_API char* DebugSetActionList(const char* text);

// Does nothing.
KIV_API void KivSpriteDebugList(void);

#ifdef __cplusplus
}
#endif
