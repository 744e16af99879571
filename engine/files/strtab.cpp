// The string-table loader and its lookups.
#include "engine/files/strtab.h"

#include <cstdio>
#include <cstring>

#include "engine/files/file.h"
#include "engine/files/le.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"

namespace {

// Loads a string table as one block, checks it, and rewrites its header and entries in place so
// that they hold pointers. Lookup by number then indexes the entries, while lookup by section and
// key walks the section index, which stays in its file form. StrTab_Check has to pass before the
// rewrite, because the fixup and the lookups follow the stored offsets and names without testing
// them against the block's size.
constexpr uint32_t kHeader = 16;
// Also the size of a StringTableEntry with 8-byte pointers, which is what lets the entries be
// rewritten where they lie.
constexpr uint32_t kEntry = 16;

// Position just past the NUL of the text at pos, or 0 when it has none
// before end.
uint64_t past_text(const uint8_t* bytes, uint64_t pos, uint64_t end) {
    // Without this, end - pos would wrap to a huge length. Zero can mean failure because a
    // position past a NUL is at least 1.
    if (pos >= end) return 0;
    const void* nul = std::memchr(bytes + pos, 0, (size_t)(end - pos));
    return nul ? (uint64_t)((const uint8_t*)nul - bytes) + 1 : 0;
}

// Walks n terminated texts from pos; the position after them, or 0.
uint64_t past_texts(const uint8_t* bytes, uint64_t pos, uint64_t n, uint64_t end) {
    // A pos beyond end counts as no bytes left, so the subtraction cannot wrap, and an absurd n is
    // refused without looping.
    if (n > end - (pos < end ? pos : end)) return 0;  // each takes a byte at least
    for (uint64_t i = 0; i < n; i++)
        if (!(pos = past_text(bytes, pos, end))) return 0;
    return pos;
}

void report(const char* name, const char* why) {
    if (!FileLayer.show_errors) return;
    char text[200];
    std::snprintf(text, sizeof text, "The string table %.100s is damaged: %s.", name ? name : "", why);
    plat_MessageBox(SysMgr.main_window, text, "StrTab_Load");
}

}  // namespace

// Tests each offset before reading through it, with sums in 64 bits so that large stored values
// cannot wrap.
const char* StrTab_Check(const uint8_t* b, uint32_t size) {
    if (size < kHeader) return "the header is cut short";
    uint32_t count = le_Get32(b + 12);
    if (count == 0) return "it has no entries";
    // With 3 entries the strings start at 16 + 3 * 16 = 64.
    uint64_t strings = kHeader + (uint64_t)count * kEntry;
    if (strings > size) return "the entries run past the end";
    for (uint32_t i = 0; i < count; i++) {
        uint64_t text = strings + le_Get32(b + kHeader + (uint64_t)i * kEntry);
        if (!past_text(b, text, size)) return "a text lies outside the file";
    }
    uint64_t index = le_Get32(b + 4);
    // The index may not start inside the header or entries, since StrTab_Fixup overwrites those.
    // The 4 bytes are its section count.
    if (index < strings || index + 4 > size) return "the section index lies outside the file";
    uint64_t sections = le_Get32(b + index);
    uint64_t records = index + 4;
    if (records + sections * 8 > size) return "the section records run past the end";
    if (!past_texts(b, records + sections * 8, sections, size)) return "a section name lies outside the file";
    for (uint64_t s = 0; s < sections; s++) {
        uint64_t keys = records + le_Get32(b + records + s * 8);
        uint64_t n = le_Get32(b + records + s * 8 + 4);
        // A section without keys may carry any offset; StrTab_Find reads no key from it.
        if (n && !past_texts(b, keys, n, size)) return "a section's key names lie outside the file";
    }
    return nullptr;
}

StringTable* StrTab_Fixup(const char* name) {
    uint8_t* block = file_RawLoadFileEx(name);
    if (!block) return nullptr;
    // Taken at once, as the next load replaces it.
    uint32_t size = FileLayer.last_size;
    if (const char* why = StrTab_Check(block, size)) {
        report(name, why);
        mem_Free(block);
        return nullptr;
    }
    // Done before any pointer is made: the entries will point into this block, so it must not move
    // afterwards.
    if ((uintptr_t)block & 7) {  // the rewritten entries hold pointers
        uint8_t* moved = (uint8_t*)mem_Realloc(block, size, 8);
        if (!moved) {
            mem_Free(block);
            return nullptr;
        }
        block = moved;
    }
    // The count and index must be read now, because the new header written at the end replaces
    // both.
    uint32_t count = le_Get32(block + 12);
    uint32_t index = le_Get32(block + 4);
    const char* strings = (const char*)block + kHeader + (uint64_t)count * kEntry;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t* raw = block + kHeader + (uint64_t)i * kEntry;
        // The record is read in full into e before the copy overwrites the same 16 bytes.
        StringTableEntry e{strings + le_Get32(raw), le_Get16(raw + 4), le_Get16(raw + 6), 0};
        std::memcpy(raw, &e, sizeof e);
    }
    StringTable head{block + index, size, count};
    std::memcpy(block, &head, sizeof head);
    return (StringTable*)block;
}

StringTable* StrTab_Load(const char* name) { return StrTab_Fixup(name); }

StringTableEntry* StrTab_Entry(int32_t n, StringTable* t) {
    // The sign is tested first, as a negative n would be a large number after the cast.
    if (!t || n < 0 || (uint32_t)n >= t->entry_count) return nullptr;
    return (StringTableEntry*)((uint8_t*)t + kHeader + (uint64_t)n * kEntry);
}
StringTableEntry* StrTab_GetEntry(StringTable* t, int32_t n) { return StrTab_Entry(n, t); }

// Entries of sections are numbered in section order, so an entry's number is the key count of the
// earlier sections plus the key's place in its own. If the first section has 4 keys, the second
// key of the next one is entry 4 + 1 = 5.
StringTableEntry* StrTab_Find(const char* section, const char* key, StringTable* t) {
    if (!t || !section || !key) return nullptr;
    const uint8_t* records = t->section_index + 4;
    uint32_t sections = le_Get32(t->section_index);
    const char* name = (const char*)records + (uint64_t)sections * 8;
    uint64_t sum = 0;
    // The names lie one after another in record order, so name must advance with s, also on
    // continue.
    for (uint32_t s = 0; s < sections; s++, name = StrTab_SkipString(name)) {
        uint32_t n = le_Get32(records + (uint64_t)s * 8 + 4);
        if (!StrTab_StrEqual(name, section)) {
            sum += n;
            continue;
        }
        const char* k = (const char*)records + le_Get32(records + (uint64_t)s * 8);
        for (uint32_t i = 0; i < n; i++, k = StrTab_SkipString(k))
            if (StrTab_StrEqual(k, key)) {
                uint64_t number = sum + i;
                // StrTab_Check does not compare the key totals with the entry count, so the number
                // is tested here.
                return number < t->entry_count ? StrTab_Entry((int32_t)number, t) : nullptr;
            }
        // The first section of that name decides; a later one with the same name is not searched.
        return nullptr;
    }
    return nullptr;
}
StringTableEntry* StrTab_FindEntry(StringTable* t, const char* section, const char* key) {
    return StrTab_Find(section, key, t);
}

uint32_t StrTab_Count(const StringTable* t) { return t ? t->entry_count : 0; }
// Case matters here, unlike in archive member names.
int StrTab_StrEqual(const char* a, const char* b) { return std::strcmp(a, b) == 0 ? 1 : 0; }
// After the last text this points past it, so callers bound their walk by a count.
const char* StrTab_SkipString(const char* s) { return s + std::strlen(s) + 1; }
