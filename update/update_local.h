// Local file operations shared by the wizard's modules. Names are resolved
// as the platform resolves them (any case); error results are the system's
// error numbers (0 for none).
#pragma once

#include <cstdint>
#include <string>

// The path a name means in the current folder (plat_ResolvePath).
std::string upd_Local(const char* name);
bool upd_Exists(const char* name);
// Whether the name exists as a symbolic link (not followed).
bool upd_IsSymlink(const char* name);
// Size of a regular file, -1 when there is none.
int64_t upd_FileSize(const char* name);
// Modification time in seconds since 1970; 0 when the file does not exist.
uint32_t upd_FileTime(const char* name);
// Sets the access and modification times; 0 or the error number.
int upd_SetFileTime(const char* name, uint32_t time);
// Deletes a file; 0, or the error number (UPD_ENOENT when it was not there).
int upd_Delete(const char* name);
// Renames from over to; 0 or the error number.
int upd_Move(const char* from, const char* to);
// Copies from over to; 0 or the error number.
int upd_Copy(const char* from, const char* to);
// Permission bits of a file (e.g. 0755); false when it does not exist.
bool upd_GetMode(const char* name, unsigned* mode);
int upd_SetMode(const char* name, unsigned mode);
// A new unused name "WIZ" + a random number in the current folder.
std::string upd_TempName();
// Reads a whole file of at most max bytes; false when missing, unreadable or larger.
bool upd_ReadFile(const char* name, std::string* out, uint64_t max);
// Compares without regard to the case of A-Z.
bool upd_SameText(const char* a, const char* b);

constexpr int UPD_ENOENT = 2;  // "no such file" as the system numbers it
