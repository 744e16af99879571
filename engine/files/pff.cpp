// The resource archive reader ("pffmgr"): the header and directory are
// checked against the file once, at open; members are then served by name.
#include "engine/files/pff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/files/file.h"
#include "engine/files/files_local.h"
#include "engine/files/le.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/plat_fileio.h"
#include "platform/platform.h"

namespace {

// Opens an archive, checks it, and then serves its members by name from a directory held in
// memory. pff_RawOpen finds an entry and moves the archive's one file handle to that member's
// data; reads and seeks go on from there, and the loaders are built on these three steps. Opening,
// loading or measuring a member by name therefore replaces the current member and its position.
// The handles kept in this list let pff_IsArchiveHandle tell an open archive's file from others.
std::vector<int32_t>& archive_handles() {
    static std::vector<int32_t> v;
    return v;
}

void report_damage(const char* name, const char* why) {
    char text[256];
    std::snprintf(text, sizeof text, "The resource file %.127s is damaged: %s.", name, why);
    plat_MessageBox(SysMgr.main_window, text, "pff_Open");
}

// Makes the archive's file current again before it is read or moved in.
void select(PffArchive* a) { FileLayer.current = a->file; }

// Folds a-z only, without the locale, so other bytes must match exactly.
char fold(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

}  // namespace

bool pff_IsArchiveHandle(int32_t handle) {
    if (handle < 0) return false;
    auto& v = archive_handles();
    return std::find(v.begin(), v.end(), handle) != v.end();
}

PffHeader pff_DecodeHeader(const uint8_t* b) {
    return PffHeader{le_Get32(b), le_Get32(b + 4), le_Get32(b + 8), le_Get32(b + 12), le_Get32(b + 16)};
}

PffEntry pff_DecodeEntry(const uint8_t* b) {
    PffEntry e{le_Get32(b), le_Get32(b + 4), le_Get32(b + 8), le_Get32(b + 12), {}};
    // All 16 bytes are copied and may hold no NUL, so e.name must be read with a length limit.
    std::memcpy(e.name, b + 16, PFF_NAME_SIZE);
    return e;
}

const char* pff_CheckHeader(const PffHeader& h, uint64_t file_size) {
    if (file_size < PFF_HEADER_SIZE) return "the header is cut short";
    // Summed in 64 bits because the file's numbers are unchecked: 0x08000000 entries of 32 bytes
    // make 2^32, which 32-bit arithmetic would turn into 0 and let pass.
    if ((uint64_t)h.directory_offset + (uint64_t)h.entry_count * PFF_ENTRY_SIZE > file_size)
        return "the directory runs past the end of the file";
    return nullptr;
}

const char* pff_CheckEntry(const PffEntry& e, uint64_t file_size) {
    // The cast keeps the sum from wrapping: offset 0xFFFFFFF0 with size 0x20 would come to 0x10 in
    // 32 bits. A member that ends exactly at the end of the file passes.
    if ((uint64_t)e.data_offset + e.data_size > file_size) return "a member runs past the end of the file";
    return nullptr;
}

bool pff_NameEquals(const char* entry_name, const char* name) {
    if (!name) return false;
    for (uint32_t i = 0; i < PFF_NAME_SIZE; i++) {
        // A name shorter than the entry differs here at its own NUL, so the loop does not read
        // past it. When the bytes are equal and zero, both names end together.
        if (fold(entry_name[i]) != fold(name[i])) return false;
        if (entry_name[i] == 0) return true;
    }
    return name[PFF_NAME_SIZE] == 0;  // all 16 bytes used, no terminator stored
}

// Each step runs only while why is null, and the first failure sets it, so all damage ends in the
// one cleanup block below. The caller gives the archive back with pff_Close.
PffArchive* pff_Open(const char* name) {
    if (!name) return nullptr;
    PffArchive* a = (PffArchive*)mem_SysAllocNamed(sizeof(PffArchive), "PFF STRUCT");
    if (!a) return nullptr;
    // Leaves directory null, which tells the cleanup whether there is a block to free.
    std::memset(a, 0, sizeof *a);
    std::snprintf(a->name, sizeof a->name, "%s", name);
    int32_t h = file_RawOpen(name);
    if (h < 0) {
        mem_SysFree(a);
        return nullptr;
    }
    a->file = h;
    const char* why = nullptr;
    uint8_t head[PFF_HEADER_SIZE];
    // Seeking to the end gives the size that every later check is measured against.
    int64_t file_size = plat_FileSeek(h, 0, 2);
    if (file_size < 0 || plat_FileSeek(h, 0, 0) != 0 || plat_FileRead(h, head, sizeof head) != (int32_t)sizeof head)
        why = "the header is cut short";
    if (!why) {
        a->header = pff_DecodeHeader(head);
        why = pff_CheckHeader(a->header, (uint64_t)file_size);
    }
    if (!why) {
        uint32_t bytes = a->header.entry_count * PFF_ENTRY_SIZE;  // fits: checked against the file
        a->directory = (PffEntry*)mem_SysAllocNamed(bytes, "PFF HEADERS");
        if (!a->directory) {
            why = "its directory does not fit in memory";
        } else if (plat_FileSeek(h, a->header.directory_offset, 0) < 0 ||
                   plat_FileRead(h, a->directory, bytes) != (int32_t)bytes) {
            why = "the directory cannot be read";
        } else {
            uint8_t* raw = (uint8_t*)a->directory;
            for (uint32_t i = 0; i < a->header.entry_count && !why; i++) {
                // Records are decoded in the block they were read into. This works because a
                // PffEntry is as long as a file record, so writing slot i touches only record i,
                // already copied to e.
                PffEntry e = pff_DecodeEntry(raw + i * PFF_ENTRY_SIZE);
                std::memcpy(&a->directory[i], &e, sizeof e);
                why = pff_CheckEntry(e, (uint64_t)file_size);
            }
        }
    }
    if (why) {
        report_damage(name, why);
        plat_FileClose(h);
        FileLayer.current = -1;
        if (a->directory) mem_SysFree(a->directory);
        mem_SysFree(a);
        return nullptr;
    }
    // Listed only once every check has passed; the failure path above has nothing to take out.
    archive_handles().push_back(h);
    a->open = 1;
    a->failed = 0;
    return a;
}

// Takes the archive out of every shared place before its memory goes. A handle left in the list
// could match a later file given the same number, and FileLayer would keep pointing at a freed
// record.
void pff_Close(PffArchive* a) {
    if (!a) return;
    auto& v = archive_handles();
    v.erase(std::remove(v.begin(), v.end(), a->file), v.end());
    plat_FileClose(a->file);
    if (FileLayer.current == a->file) FileLayer.current = -1;
    if (FileLayer.archive == a) FileLayer.archive = nullptr;
    if (a->directory) mem_SysFree(a->directory);
    mem_SysFree(a);
}

// Linear search in which the first match wins. The result points into the archive's directory and
// is good until pff_Close. A null name counts as not found.
PffEntry* pff_FindEntry(const char* name, PffArchive* a) {
    for (uint32_t i = 0; name && i < a->header.entry_count; i++)
        if (pff_NameEquals(a->directory[i].name, name)) {
            a->failed = 0;
            return &a->directory[i];
        }
    a->failed = 1;
    return nullptr;
}

int pff_Exists(const char* name, PffArchive* a) { return pff_FindEntry(name, a) ? 1 : 0; }

int pff_RawOpen(const char* name, PffArchive* a) {
    PffEntry* e = pff_FindEntry(name, a);
    // Stored even when null, so that after a failed open pff_Read and pff_Seek return -1 instead
    // of going on in the earlier member.
    a->current = e;
    if (!e) {
        a->failed = 1;
        pff_ReportError(name, a);
        return 0;
    }
    select(a);
    plat_FileSeek(a->file, e->data_offset, 0);
    a->position = 0;
    a->failed = 0;
    return 1;
}

int32_t pff_Read(void* buffer, int32_t count, PffArchive* a) {
    if (!a->current || count < 0) return -1;  // no member open
    select(a);
    int32_t n = plat_FileRead(a->file, buffer, (uint32_t)count);
    // Counts the bytes delivered, which can be fewer than asked for; pff_Seek with origin 1 relies
    // on it.
    if (n > 0) a->position += (uint32_t)n;
    return n;
}

// Positions are relative to the member. With data at 100, size 50 and position 10, offset 5 from
// origin 1 goes to file byte 115 and returns 15; offset -10 from origin 2 goes to 140 and returns
// 40. An unknown origin gives target -1 and is refused.
int32_t pff_Seek(int32_t offset, int32_t origin, PffArchive* a) {
    PffEntry* e = a->current;
    if (!e) return -1;
    int64_t d = e->data_offset;
    int64_t target = origin == 0   ? d + offset
                     : origin == 1 ? d + a->position + offset
                     : origin == 2 ? d + e->data_size + offset
                                   : -1;
    select(a);
    if (target < 0 || plat_FileSeek(a->file, target, 0) < 0) return -1;
    a->position = (uint32_t)(target - d);
    a->failed = 0;
    return (int32_t)a->position;
}

uint8_t* pff_RawLoadFile(const char* name, PffArchive* a) {
    if (!pff_RawOpen(name, a)) return nullptr;
    uint32_t size = a->current->data_size;
    a->last_size = size;
    // Kept in the file layer too, where callers that load through it look for the size.
    FileLayer.last_size = size;
    uint8_t* block = (uint8_t*)mem_Alloc(size, 4, 0, "PFF LOADED FILE");
    if (!block) {
        a->failed = 0;  // no memory: reported by the caller, as for a disk file
        return nullptr;
    }
    if (pff_Read(block, (int32_t)size, a) != (int32_t)size) {
        mem_Free(block);
        a->failed = 1;
        return nullptr;
    }
    a->failed = 0;
    return block;
}

int32_t pff_RawLoader(const char* name, void* buffer, PffArchive* a) {
    if (!pff_RawOpen(name, a)) return -1;
    int32_t size = (int32_t)a->current->data_size;
    // A data_size of 0x80000000 or more turns negative here and cannot be returned as a length.
    if (size < 0) {
        a->failed = 1;
        return -1;
    }
    // Without a buffer nothing is read and the size alone is returned, but the member is still
    // made current.
    if (buffer && pff_Read(buffer, size, a) != size) {
        a->failed = 1;
        return -1;
    }
    return size;
}

int32_t pff_RawLoadBlock(const char* name, void* buffer, int32_t offset, int32_t size, PffArchive* a) {
    // A negative size is refused before the open, so the current member stays as it was.
    if (size < 0 || !pff_RawOpen(name, a)) return -1;
    if (pff_Seek(offset, 0, a) < 0) {
        a->failed = 1;
        return -1;
    }
    pff_Read(buffer, size, a);
    a->failed = 0;
    return size;  // the amount asked for, whatever the member held
}

int32_t pff_FileSize(const char* name, PffArchive* a) {
    if (!pff_RawOpen(name, a)) return -1;
    // Leaves the position at the member's end; a caller that wants to read must seek back or open
    // it again.
    pff_Seek(0, 2, a);
    a->failed = 0;
    return (int32_t)a->current->data_size;
}

void pff_ReportError(const char* name, PffArchive* a) {
    // This is the archive's own switch, separate from FileLayer.show_errors.
    if (!a->show_errors) return;
    char text[128];
    // Long names are cut to fit the box.
    int n = std::snprintf(text, sizeof text, "Error reading %.60s in PFF file %.40s.", name ? name : "", a->name);
    (void)n;
    plat_MessageBox(SysMgr.main_window, text, "pffmgr");
}
