// The configuration file reader: INI-like text with [SECTION] lines and
// KEY=value lines. Only CR LF ends a line; ";" ends a value; a line that
// begins with "[" ends a section. One file is open at a time.
//
// cfg_Open is the game's: it reads through the file layer (disk or
// archive), keeps the text in the system arena and upper-cases all of it.
// cfg_OpenRaw reads a disk file into the plain heap as it is; it and the
// other calls use neither the file layer nor the arenas, so programs
// without them can read their configuration too.
#pragma once

#include <cstdint>

struct ConfigReaderState {
    char* buffer;         // the prepared text; null when no file is open
    uint32_t size;        // bytes
    const char* line;     // the next line to be read
    uint32_t line_count;  // lines, each ended by CR LF in the file
    uint32_t line_index;  // the number of the next line, from 0
};

extern ConfigReaderState ConfigReader;

// 1 when loaded (an empty file too); 0 when missing or not readable.
int cfg_Open(const char* name);
int cfg_OpenRaw(const char* name);
// Frees the text; 1.
int cfg_Close();
// Copies the next line with its line feed: at most max bytes, NUL-padded
// up to max, cut with no terminator when longer. Null after the last line.
char* cfg_NextLine(char* dest, uint32_t max);
// Moves to the line after the first section line of that name (matched in
// upper case). The text of that line, or null when there is no section.
const char* cfg_FindSection(const char* section);
// Finds key in the first section of that name: copies its value into str
// (bounded as cfg_NextLine) and/or its decimal value into *value. 1 found,
// 0 not; the destinations are left alone when not found.
int cfg_GetValue(const char* section, const char* key, char* str, uint32_t max, int32_t* value);
// The next line of the current section with that key, from where the
// reader stands: repeated calls give the repeated keys in order; 0 at the
// section's end.
int cfg_NextValue(const char* key, char* str, uint32_t max, int32_t* value);
