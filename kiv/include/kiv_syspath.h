// The base folder and the list of search folders that KivFileCreate looks in.
//
// Paths are Shift-JIS texts with '\' (or '/') separators. On this platform an
// absolute path begins with '/' (or '\'); every other path added with
// KivSystemPathSet is taken relative to the base folder. The search-path list
// is changed only while no lookup runs (start-up, or on the game thread).
#pragma once

#include "kiv_export.h"

// Fills the base folder (when empty) with the running program's folder and
// creates the empty search-path list. Returns 1 when the list exists.
KIV_API int KivSystemPathInit(void);

// Adds a search folder at the front (searched first). An absolute path is
// stored unchanged, any other as "base\path". Returns 0 when the text cannot be
// allocated or there is no list, else 1.
KIV_API int KivSystemPathSet(const char* path);

// Removes every search folder. Returns 1, or 0 when there is no list.
KIV_API int KivSystemPathClear(void);

// KivSystemPathClear, then releases the list. Returns 1, or 0 when there was no list.
KIV_API int KivSystemPathUninit(void);

// The base folder (Shift-JIS, no trailing separator; empty before
// KivSystemPathInit). The text stays valid for the library's life.
KIV_API const char* KivGetFilePath(void);
