#include "engine/math/bytes.h"

char* Str_Copy(const char* source, char* destination, const char** source_end) {
    char c;
    do {
        c = *source++;
        *destination++ = c;
    } while (c != 0);
    if (source_end) *source_end = source;
    return destination;
}

char* Str_Cat(const char* source, char* destination) {
    while (*destination != 0) destination++;
    return Str_Copy(source, destination);
}

int32_t Str_Len(const char* text, const char** nul) {
    const char* p = text;
    while (*p != 0) p++;
    if (nul) *nul = p;
    return (int32_t)(p - text);
}

void Util_CopyBytes(const void* source, void* destination, int32_t count) {
    // One byte at a time, front first: an overlapping copy reads the bytes
    // it has just written.
    const unsigned char* s = static_cast<const unsigned char*>(source);
    unsigned char* d = static_cast<unsigned char*>(destination);
    for (; count > 0; count--) *d++ = *s++;
}
