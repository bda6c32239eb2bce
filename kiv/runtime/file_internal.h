// Library-internal part of the files module: start-up hooks and helpers that
// other modules of the library call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiv_file.h"
#include "kiv_syspath.h"

// 1 when the text from the last '.' of `path` (searched from the end, not at
// the first character) equals `extension` (given with its dot, e.g. ".ogg"),
// ignoring ASCII case; 0 otherwise or when the path has no '.'.
int KivExtCompare(const char* path, const char* extension);

// Sets the base folder (Shift-JIS system path, no trailing separator). Used by
// tests and tools that run from another folder; an empty text lets the next
// KivSystemPathInit fill it from the program's folder again.
void KivSystemPathSetBase(const char* path);

// The base folder joined with a name: "base\name" (Shift-JIS).
std::string KivBaseFolderJoin(const char* name);

// Reads the whole data of `name` (found as KivFileCreate finds it) into out.
// Fails (false, logged) when the name is not found (not logged with
// quietWhenMissing), when the data is larger than maxSize, or on a read error
// or short read.
bool KivFileReadAll(const char* name, std::vector<uint8_t>* out, uint32_t maxSize,
                    bool quietWhenMissing = false);

// Reads exactly `size` bytes from the handle's current position. False on an
// error or a short read.
bool KivFileReadExact(KivFileHandle handle, void* dst, uint32_t size);

// Calls fn(folder) for every search folder, newest first, until fn returns true.
void KivSystemPathForEach(bool (*fn)(const char* folder, void* ctx), void* ctx);
