// Stand-in for the file layer and the archive: no archive, disk only.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/memory/mem.h"
#include "platform/platform.h"

// Serves the file calls from disk through C stdio. The create and open calls set one shared
// stream, g_current, which the read, write, seek and close calls then work on, so opening a second
// file ends the first. The loaders and size queries open and close streams of their own and leave
// the shared one where it was. The Ex forms call the plain ones and, where a named file cannot be
// opened, loaded or measured, ask for an error box too.
FileLayerState FileLayer;

namespace {
std::FILE* g_current = nullptr;

// The caller owns the stream and must close it, unless it hands it to set_current.
std::FILE* open_read(const char* name) {
    if (!name) return nullptr;
    return std::fopen(plat_ResolvePath(name).c_str(), "rb");
}
// The old stream is closed even when f is null, so a failed open leaves nothing current. Every
// good open gives the number 3, so the handle tells success from failure but not one file from
// another.
void set_current(std::FILE* f) {
    if (g_current) std::fclose(g_current);
    g_current = f;
    FileLayer.current = f ? 3 : -1;
    FileLayer.failed = f ? 0 : 1;
}
}  // namespace

int file_Init() {
    FileLayer = FileLayerState{};
    return 0;
}
void file_SetArchive(PffArchive* archive) { FileLayer.archive = archive; }
// Returns the earlier setting so that a caller can restore it.
int file_SetDiskFirst(int on) {
    int old = (int)FileLayer.disk_first;
    FileLayer.disk_first = (uint32_t)on;
    return old;
}
void file_SetErrorBoxes(int on) { FileLayer.show_errors = (uint32_t)on; }

int32_t file_Create(const char* name) {
    // Mode "wb" empties a file that already exists.
    std::FILE* f = name ? std::fopen(plat_ResolvePath(name).c_str(), "wb") : nullptr;
    set_current(f);
    if (!f) file_ReportOpenError(name, "file_Create");
    return f ? FileLayer.current : -1;
}
int file_Exists(const char* name) {
    std::FILE* f = open_read(name);
    if (f) std::fclose(f);
    return f ? 1 : 0;
}
int32_t file_RawOpen(const char* name) {
    set_current(open_read(name));
    return g_current ? FileLayer.current : -1;
}
int32_t file_Read(void* buffer, int32_t count) {
    // A negative count would become a huge size_t in the cast below.
    if (!g_current || count < 0) return -1;
    return (int32_t)std::fread(buffer, 1, (size_t)count, g_current);
}
int32_t file_Write(const void* buffer, int32_t count) {
    if (!g_current || count < 0) return -1;
    return (int32_t)std::fwrite(buffer, 1, (size_t)count, g_current);
}
int32_t file_Seek(int32_t offset, int32_t origin) {
    if (!g_current) return -1;
    // Origins other than 1 and 2 count from the start. fseek tells only success or failure, so the
    // new position comes from ftell.
    int o = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    if (std::fseek(g_current, offset, o) != 0) return -1;
    return (int32_t)std::ftell(g_current);
}
int file_Close() {
    if (!g_current) return 0;
    std::fclose(g_current);
    g_current = nullptr;
    return 1;
}
int32_t file_FileSize(const char* name) {
    std::FILE* f = open_read(name);
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return (int32_t)n;
}
// Opens the file twice, first to measure it and then to read it into a block of that size. The
// caller owns the block and frees it with mem_Free. last_size changes only on success and is how
// StrTab_Fixup learns the length.
uint8_t* file_RawLoadFile(const char* name) {
    int32_t n = file_FileSize(name);
    if (n < 0) return nullptr;
    uint8_t* b = (uint8_t*)mem_Alloc((uint32_t)n, 4, 0, "LOADED FILE");
    if (!b) return nullptr;
    std::FILE* f = open_read(name);
    size_t got = f ? std::fread(b, 1, (size_t)n, f) : 0;
    if (f) std::fclose(f);
    // Also catches a second open that failed, or a file that shrank after it was measured.
    if ((int32_t)got != n) {
        mem_Free(b);
        return nullptr;
    }
    FileLayer.last_size = (uint32_t)n;
    return b;
}
int32_t file_RawLoader(const char* name, void* buffer) {
    int32_t n = file_FileSize(name);
    // A null buffer asks for the size alone.
    if (n < 0 || !buffer) return n;
    std::FILE* f = open_read(name);
    if (!f) return -1;
    size_t got = std::fread(buffer, 1, (size_t)n, f);
    std::fclose(f);
    return (int32_t)got;
}
int32_t file_RawLoadBlock(const char* name, void* buffer, int32_t offset, int32_t size) {
    std::FILE* f = open_read(name);
    if (!f || size < 0) {
        if (f) std::fclose(f);
        return -1;
    }
    std::fseek(f, offset, SEEK_SET);
    size_t got = std::fread(buffer, 1, (size_t)size, f);
    std::fclose(f);
    // The bytes really read: 20 asked for at offset 90 of a 100-byte file give 10.
    return (int32_t)got;
}
int file_Save(const char* name, const void* buffer, int32_t size) {
    if (!name || size < 0) return -1;
    return plat_WriteFileAtomic(name, std::span<const uint8_t>((const uint8_t*)buffer, (size_t)size)) ? 0 : -1;
}

int file_ExistsEx(const char* name) { return file_Exists(name); }
int32_t file_RawOpenEx(const char* name) {
    int32_t h = file_RawOpen(name);
    FileLayer.in_archive = 0;
    if (h < 0) file_ReportOpenError(name, "file_RawOpenEx");
    return h;
}
int32_t file_ReadEx(void* buffer, int32_t count) { return file_Read(buffer, count); }
int32_t file_SeekEx(int32_t offset, int32_t origin) { return file_Seek(offset, origin); }
int32_t file_CloseEx() { return file_Close(); }
int32_t file_FileSizeEx(const char* name) {
    int32_t n = file_FileSize(name);
    if (n < 0) file_ReportOpenError(name, "file_FileSizeEx");
    return n;
}
uint8_t* file_RawLoadFileEx(const char* name) {
    uint8_t* b = file_RawLoadFile(name);
    if (!b) file_ReportOpenError(name, "file_RawLoadFileEx");
    return b;
}
int32_t file_RawLoaderEx(const char* name, void* buffer) {
    int32_t n = file_RawLoader(name, buffer);
    if (n < 0) file_ReportOpenError(name, "file_RawLoaderEx");
    return n;
}
int32_t file_RawLoadBlockEx(const char* name, void* buffer, int32_t offset, int32_t size) {
    int32_t n = file_RawLoadBlock(name, buffer, offset, size);
    if (n < 0) file_ReportOpenError(name, "file_RawLoadBlockEx");
    return n;
}
void file_ReportOpenError(const char* name, const char* caption) {
    if (!FileLayer.show_errors) return;
    char text[300];
    std::snprintf(text, sizeof text, "Cannot open file %s", name ? name : "(null)");
    plat_MessageBox(0, text, caption);
}

PffArchive* pff_Open(const char*) { return nullptr; }
