// Files: opening game data by name through the search folders and `.pac` archives.
//
// A data file is opened by its name (Shift-JIS; any directory part is ignored).
// The name is looked up in every search folder (newest first) and last in the
// base folder; in each folder a loose file wins over an entry of the folder's
// archive (the folder path with ".pac" appended). The caller receives a file
// handle positioned at the first byte of the data and a KivFileRegion telling
// where the data ends; it reads with read(2) and closes with close(2) (or
// KivFileClose), and must not read past region.end.
//
// A file handle is a 32-bit descriptor id from the system's table (never a
// pointer); KIV_INVALID_HANDLE (-1) means "not found".
#pragma once

#include "kiv_export.h"

typedef int KivFileHandle;
#define KIV_INVALID_HANDLE (-1)

// Where the data of an opened file or archive entry lies in the handle's file.
typedef struct KivFileRegion {
  uint32_t start;  // offset of the first data byte
  uint32_t end;    // start + size
  uint32_t size;   // data size in bytes
} KivFileRegion;

// Access bits for KivFileCreateEx.
#define KIV_ACCESS_READ 0x1u
#define KIV_ACCESS_WRITE 0x2u
// Share bits (accepted and ignored: POSIX files have no share modes).
#define KIV_SHARE_READ 0x1u
#define KIV_SHARE_WRITE 0x2u
// Creation dispositions.
#define KIV_CREATE_NEW 1u         // create; fail when it exists
#define KIV_CREATE_ALWAYS 2u      // create or truncate
#define KIV_OPEN_EXISTING 3u      // open; fail when missing
#define KIV_OPEN_ALWAYS 4u        // open or create
#define KIV_TRUNCATE_EXISTING 5u  // open and truncate; fail when missing
// Access-pattern hints.
#define KIV_FLAG_SEQUENTIAL_SCAN 0x1u
#define KIV_FLAG_RANDOM_ACCESS 0x2u

// Move methods for KivFileSetFilePointer.
#define KIV_FILE_BEGIN 0
#define KIV_FILE_CURRENT 1
#define KIV_FILE_END 2

// Opens the data file `name` (see above) with the given access, share, creation
// and flags for a loose file; archives are always opened read-only. `region` is
// required: it is cleared first and filled on success. Returns the handle
// (positioned at region->start) or KIV_INVALID_HANDLE when the name is found
// nowhere or an argument is null. A damaged archive is logged and skipped.
// Any thread; no locks (each call opens its own handles).
KIV_API KivFileHandle KivFileCreateEx(const char* name, uint32_t access, uint32_t share,
                                      uint32_t creation, uint32_t flags, KivFileRegion* region);

// KivFileCreateEx(name, read, share read, open existing, sequential scan, region).
KIV_API KivFileHandle KivFileCreate(const char* name, KivFileRegion* region);

// Moves the handle's file pointer by the 64-bit distance (low | high << 32)
// from `method` (KIV_FILE_BEGIN/CURRENT/END). `spare` is ignored. Returns 1.
KIV_API int KivFileSetFilePointer(KivFileHandle handle, int32_t low, int32_t high, int32_t spare,
                                  int32_t method);

// Finds the folder where `name` exists (loose or in the folder's archive) and
// writes "folder\filename" into out (size bytes, Shift-JIS). For an absolute
// name the result is the name itself. Returns 1, or 0 when the name is found
// nowhere or the path and its terminating zero do not fit into `size` bytes
// (out then holds an empty text when size > 0).
KIV_API int KivFileGetFullPath(char* out, int size, const char* name);

// Closes a handle from KivFileCreate(Ex); -1 is ignored. Returns 1 when closed.
KIV_API int KivFileClose(KivFileHandle handle);

// Does nothing; returns 0.
KIV_API int KivSaveScreenShot(void);
