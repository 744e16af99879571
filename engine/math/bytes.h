// NUL-terminated byte-string helpers and a forward byte copy.
#pragma once

#include <cstdint>

// Copies source with its NUL to destination. Returns the destination
// position just past the copied NUL; when source_end is given, it receives
// the source position just past its NUL.
char* Str_Copy(const char* source, char* destination, const char** source_end = nullptr);

// Appends source at destination's NUL; returns the position just past the
// new NUL.
char* Str_Cat(const char* source, char* destination);

// Number of bytes before the NUL; when nul is given, it receives the NUL's
// position.
int32_t Str_Len(const char* text, const char** nul = nullptr);

// Copies count bytes one at a time from the front, so a destination a few
// bytes above the source in one area repeats the leading bytes. Nothing is
// copied when count is 0 or less.
void Util_CopyBytes(const void* source, void* destination, int32_t count);
