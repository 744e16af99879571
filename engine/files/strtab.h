// String tables (".BIN"): numbered texts with their screen positions, part
// of them grouped into named sections whose texts carry key names.
//
// File, little-endian: a 16-byte header {reserved, section index offset,
// reserved, entry count}; entry count 16-byte entries {text offset from the
// string area, u16 x, u16 y, 8 reserved}; the string area right after the
// entries; the section index {u32 count; count x {u32 keys offset from the
// first record, u32 count}; the section names; the key-name lists}.
//
// A loaded table is the file's one memory block: its header and entries
// are rewritten in place, once, into the forms below, so a lookup by
// number is a bounds test and an address.
#pragma once

#include <cstdint>

struct StringTableEntry {
    const char* text;
    uint16_t x;
    uint16_t y;
    uint32_t reserved;
};
static_assert(sizeof(void*) != 8 || sizeof(StringTableEntry) == 16);

struct StringTable {
    const uint8_t* section_index;
    uint32_t size;  // bytes of the block
    uint32_t entry_count;
};
static_assert(sizeof(void*) != 8 || sizeof(StringTable) == 16);

// Loads a table through the file layer (disk or archive); null when the
// file cannot be had or is damaged (a box says which, while the file
// layer's boxes are on). The table is a block of the current arena.
StringTable* StrTab_Fixup(const char* name);
StringTable* StrTab_Load(const char* name);
// Entry n, or null when n is not in 0..count-1.
StringTableEntry* StrTab_Entry(int32_t n, StringTable* table);
StringTableEntry* StrTab_GetEntry(StringTable* table, int32_t n);
// The entry of key in section (both compared byte for byte), or null.
StringTableEntry* StrTab_Find(const char* section, const char* key, StringTable* table);
StringTableEntry* StrTab_FindEntry(StringTable* table, const char* section, const char* key);
uint32_t StrTab_Count(const StringTable* table);
int StrTab_StrEqual(const char* a, const char* b);
const char* StrTab_SkipString(const char* s);

// Checks table file bytes: every count and offset lies inside, every text
// and name is terminated. Null when sound, else a short reason.
const char* StrTab_Check(const uint8_t* bytes, uint32_t size);
