// File helpers of the engine: data files through the platform's lookup (search folders and
// archives), and files of the save folder read and written directly (written atomically).
//
// Paths are Shift-JIS system paths ('\' or '/' separators; existing names are matched without
// regard to ASCII case). Any thread; no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kAdvMaxIniBytes = 16u << 20;
inline constexpr uint32_t kAdvMaxDataBytes = 512u << 20;

// Reads the whole data of `name` as the platform's file lookup finds it. False when it is found
// nowhere, is larger than maxSize, or cannot be read whole.
bool AdvLoadDataFile(const char* name, std::vector<uint8_t>* out, uint32_t maxSize);

// Reads `size` bytes at `offset` of the data file `name` (found by the lookup). False when the
// file is missing or too short.
bool AdvReadDataFileAt(const char* name, uint32_t offset, void* dst, uint32_t size);

// Reads a whole file at a system path (no lookup). False when missing, larger than maxSize or
// unreadable.
bool AdvReadFile(const std::string& path, std::vector<uint8_t>* out, uint64_t maxSize);

// Replaces the file at a system path atomically (temp file, fsync, rename). False on failure,
// the old file then unchanged.
bool AdvWriteFile(const std::string& path, const void* data, size_t size);

// "folder/name".
std::string AdvJoinPath(const std::string& folder, const char* name);
