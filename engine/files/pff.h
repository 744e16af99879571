// The resource archive "gyrfin.pff": a 20-byte header, a directory of
// 32-byte entries and the members' bytes, all numbers little-endian.
//
//   header: +0 reserved, +4 reserved, +8 entry count, +12 reserved,
//           +16 directory offset
//   entry:  +0 reserved, +4 data offset, +8 data size, +12 reserved,
//           +16 name (16 bytes, NUL-terminated, no folder part)
//
// The archive stays open for the whole run with its directory in memory;
// members are served by name, one current member at a time.
#pragma once

#include <cstdint>

constexpr uint32_t PFF_HEADER_SIZE = 20;
constexpr uint32_t PFF_ENTRY_SIZE = 32;
constexpr uint32_t PFF_NAME_SIZE = 16;

struct PffHeader {
    uint32_t reserved0;
    uint32_t reserved4;
    uint32_t entry_count;
    uint32_t reserved12;
    uint32_t directory_offset;
};
static_assert(sizeof(PffHeader) == PFF_HEADER_SIZE);

struct PffEntry {
    uint32_t reserved0;
    uint32_t data_offset;
    uint32_t data_size;
    uint32_t reserved12;
    char name[PFF_NAME_SIZE];
};
static_assert(sizeof(PffEntry) == PFF_ENTRY_SIZE);

struct PffArchive {
    int32_t file;
    char name[128];
    PffHeader header;
    PffEntry* directory;  // the "PFF HEADERS" block
    PffEntry* current;    // the member opened last; null after a failed open
    uint32_t position;    // read position within the current member
    uint32_t open;
    uint32_t last_size;
    uint32_t failed;
    uint32_t show_errors;
};

// Decodes the 20 header bytes.
PffHeader pff_DecodeHeader(const uint8_t* bytes);
// Decodes one 32-byte directory record.
PffEntry pff_DecodeEntry(const uint8_t* bytes);
// Checks a header and its directory against the archive file's size: the
// directory and every member lie inside the file. Returns null when the
// archive is sound, else a short reason.
const char* pff_CheckHeader(const PffHeader& header, uint64_t file_size);
const char* pff_CheckEntry(const PffEntry& entry, uint64_t file_size);
// Whether a directory name (up to 16 bytes, NUL-terminated or not) equals
// name without regard to the case of A-Z.
bool pff_NameEquals(const char* entry_name, const char* name);

// Opens the archive; null when the file cannot be opened, or is damaged
// (then with a message box captioned "pff_Open").
PffArchive* pff_Open(const char* name);
// Gives back the record and directory of an archive (tests, tools).
void pff_Close(PffArchive* archive);
PffEntry* pff_FindEntry(const char* name, PffArchive* archive);
int pff_Exists(const char* name, PffArchive* archive);
int pff_RawOpen(const char* name, PffArchive* archive);
int32_t pff_Read(void* buffer, int32_t count, PffArchive* archive);
int32_t pff_Seek(int32_t offset, int32_t origin, PffArchive* archive);
uint8_t* pff_RawLoadFile(const char* name, PffArchive* archive);
int32_t pff_RawLoader(const char* name, void* buffer, PffArchive* archive);
int32_t pff_RawLoadBlock(const char* name, void* buffer, int32_t offset, int32_t size, PffArchive* archive);
int32_t pff_FileSize(const char* name, PffArchive* archive);
void pff_ReportError(const char* name, PffArchive* archive);
