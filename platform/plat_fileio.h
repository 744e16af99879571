// File handles: the small set of handle calls the file layer stands on.
// Names go through plat_ResolvePath (any case, "\" read as "/"). Handles
// are signed 32-bit numbers; -1 means none.
#pragma once

#include <cstdint>
#include <span>

// Opens an existing regular file for reading; -1 when it cannot be opened
// or is not a plain file (folders and devices are refused).
int32_t plat_FileOpenRead(const char* name);
// Creates or truncates a file for writing (readable by all); -1 on failure.
int32_t plat_FileCreate(const char* name);
// Bytes read or written, -1 on an error. Reads go on until count bytes or
// the end of the file.
int32_t plat_FileRead(int32_t handle, void* buffer, uint32_t count);
int32_t plat_FileWrite(int32_t handle, const void* buffer, uint32_t count);
// Origin 0 start, 1 current, 2 end. The new position, or -1 when it would
// be negative or beyond what 32 bits hold.
int64_t plat_FileSeek(int32_t handle, int64_t offset, int origin);
// 0, or -1 when the handle was not open.
int plat_FileClose(int32_t handle);
// Writes data to a temporary file beside the target, readable and writable
// by the owner only, then renames it over the target.
bool plat_WriteFilePrivate(const char* name, std::span<const uint8_t> data);
