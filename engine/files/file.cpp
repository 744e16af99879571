// The file layer: plain calls on one current disk file, and the Ex calls
// that find a file on disk or in the resource archive by the disk-first
// rule.
#include "engine/files/file.h"

#include <cstdio>

#include "engine/files/files_local.h"
#include "engine/files/pff.h"
#include "engine/memory/mem.h"
#include "engine/system/sysmgr.h"
#include "platform/plat_fileio.h"
#include "platform/platform.h"

// Gives access to files by handle or as whole blocks, on disk and in the archive. The plain open,
// read, write, seek and close calls share FileLayer.current, while the whole-file loaders open a
// handle of their own and close it before they return. Most Ex calls hand by_rule one step for the
// disk and one for the archive; it decides from the failed flags, not from the results, so a disk
// step must leave FileLayer.failed correct. For reading in pieces, file_RawOpenEx comes first and
// sets g_route, which file_ReadEx, file_SeekEx and file_CloseEx follow.
FileLayerState FileLayer;

namespace {

// Where file_ReadEx, file_SeekEx and file_CloseEx go: to the file that the
// last successful file_RawOpenEx opened, and nowhere after a failed one.
enum class Route { None, Disk, Archive };
Route g_route = Route::None;

// Sets failed both ways, so a flag left by an earlier call cannot mislead by_rule.
int32_t open_read(const char* name) {
    int32_t h = plat_FileOpenRead(name);
    FileLayer.failed = h < 0 ? 1 : 0;
    return h;
}

// Size of an open file, leaving it at its start; -1 when it has none.
int32_t measure(int32_t h) {
    // An empty file gives 0, which counts as success; only a negative size is a failure.
    int64_t size = plat_FileSeek(h, 0, 2);
    if (size < 0 || plat_FileSeek(h, 0, 0) != 0) return -1;
    return (int32_t)size;
}

// The disk-first rule: disk first when the flag is set or there is no
// archive, the archive otherwise or after the disk failed; one box when
// the last place tried failed too.
template <class Disk, class Archive, class Result>
Result by_rule(const char* name, const char* caption, Disk disk, Archive archive, Result) {
    // The unnamed last parameter only supplies the Result type. With an archive set and disk_first
    // off, the disk is not tried at all, even when the archive lacks the file.
    PffArchive* a = FileLayer.archive;
    if (FileLayer.disk_first || !a) {
        Result r = disk();
        // The flag is tested rather than r, because file_RawLoadFile also returns null when memory
        // runs out, with failed at 0; that null is returned without trying the archive.
        if (!FileLayer.failed) return r;
        if (!a) {
            file_ReportOpenError(name, caption);
            return r;
        }
    }
    Result r = archive(a);
    if (!a->failed) return r;
    file_ReportOpenError(name, caption);
    return r;
}

}  // namespace

int file_Init() {
    // This also drops the archive, the disk-first rule and the error boxes, so their setters must
    // be called after it.
    FileLayer = FileLayerState{};
    g_route = Route::None;
    return 0;
}
void file_SetArchive(PffArchive* archive) { FileLayer.archive = archive; }
int file_SetDiskFirst(int on) {
    int old = (int)FileLayer.disk_first;
    FileLayer.disk_first = (uint32_t)on;
    return old;
}
void file_SetErrorBoxes(int on) { FileLayer.show_errors = (uint32_t)on; }

int32_t file_Create(const char* name) {
    int32_t h = plat_FileCreate(name);
    FileLayer.current = h;
    FileLayer.failed = h < 0 ? 1 : 0;
    if (h < 0) file_ReportOpenError(name, "file_Create");
    return h;
}

int file_Exists(const char* name) {
    // Opened directly rather than through open_read, so a mere question leaves FileLayer.failed as
    // it was.
    int32_t h = plat_FileOpenRead(name);
    if (h < 0) return 0;
    plat_FileClose(h);
    return 1;
}

// The old handle in current is replaced without being closed, so close an earlier file first.
// After a failed open, current is negative.
int32_t file_RawOpen(const char* name) {
    int32_t h = open_read(name);
    FileLayer.current = h;
    return h;
}

int32_t file_Read(void* buffer, int32_t count) {
    // A negative count would turn into a huge unsigned one: -1 would ask for 4294967295 bytes.
    if (count < 0) return -1;
    return plat_FileRead(FileLayer.current, buffer, (uint32_t)count);
}

int32_t file_Write(const void* buffer, int32_t count) {
    if (count < 0) return -1;
    return plat_FileWrite(FileLayer.current, buffer, (uint32_t)count);
}

int32_t file_Seek(int32_t offset, int32_t origin) {
    return (int32_t)plat_FileSeek(FileLayer.current, offset, origin);
}

int file_Close() {
    int32_t h = FileLayer.current;
    if (pff_IsArchiveHandle(h)) return 0;  // the archive stays open for the run
    // Cleared before the close, so current no longer names the handle whatever plat_FileClose
    // returns.
    FileLayer.current = -1;
    return plat_FileClose(h);
}

uint8_t* file_RawLoadFile(const char* name) {
    int32_t h = open_read(name);
    if (h < 0) return nullptr;
    int32_t size = measure(h);
    if (size < 0) {
        plat_FileClose(h);
        FileLayer.failed = 1;
        return nullptr;
    }
    uint8_t* block = (uint8_t*)mem_Alloc((uint32_t)size, 4, 0, "LOADED FILE");
    if (!block) {
        plat_FileClose(h);
        FileLayer.failed = 0;  // no memory is not a missing file: no box, no other place
        return nullptr;
    }
    int32_t got = plat_FileRead(h, block, (uint32_t)size);
    plat_FileClose(h);
    // A short read counts as a failed file: the block is given back, and failed lets by_rule go on
    // to the archive.
    if (got != size) {
        mem_Free(block);
        FileLayer.failed = 1;
        return nullptr;
    }
    FileLayer.last_size = (uint32_t)size;
    FileLayer.failed = 0;
    return block;
}

int32_t file_FileSize(const char* name) {
    int32_t h = open_read(name);
    if (h < 0) return -1;
    int64_t size = plat_FileSeek(h, 0, 2);
    plat_FileClose(h);
    if (size < 0) FileLayer.failed = 1;
    return size < 0 ? -1 : (int32_t)size;
}

// With a null buffer this only reports the size. cfg_Open calls it that way first, allocates, then
// calls again to fill the block; the buffer must hold the whole file, as no capacity is passed.
int32_t file_RawLoader(const char* name, void* buffer) {
    int32_t h = open_read(name);
    if (h < 0) return -1;
    int32_t size = measure(h);
    if (size >= 0 && buffer && plat_FileRead(h, buffer, (uint32_t)size) != size) size = -1;
    plat_FileClose(h);
    if (size < 0) FileLayer.failed = 1;
    return size;
}

int32_t file_RawLoadBlock(const char* name, void* buffer, int32_t offset, int32_t size) {
    int32_t h = open_read(name);
    if (h < 0) return -1;
    int32_t got = -1;
    // A count below size is returned as it is and is no failure here, unlike in file_RawLoader;
    // callers must compare it themselves.
    if (size >= 0 && plat_FileSeek(h, offset, 0) >= 0) got = plat_FileRead(h, buffer, (uint32_t)size);
    plat_FileClose(h);
    if (got < 0) FileLayer.failed = 1;
    return got;
}

namespace {
int save_with(bool (*write)(const char*, std::span<const uint8_t>), const char* name, const void* buffer,
              int32_t size) {
    // Bad arguments return before failed is touched and without a box. A null buffer is accepted
    // only with size 0, which writes an empty file.
    if (!name || size < 0 || (size && !buffer)) return -1;
    bool ok = write(name, std::span<const uint8_t>((const uint8_t*)buffer, (size_t)size));
    FileLayer.failed = ok ? 0 : 1;
    if (!ok) {
        file_ReportOpenError(name, "file_Create");
        return -1;
    }
    return 0;
}
}  // namespace

int file_Save(const char* name, const void* buffer, int32_t size) {
    return save_with(plat_WriteFileAtomic, name, buffer, size);
}
int file_SavePrivate(const char* name, const void* buffer, int32_t size) {
    return save_with(plat_WriteFilePrivate, name, buffer, size);
}

int file_ExistsEx(const char* name) {
    PffArchive* a = FileLayer.archive;
    // Looks in the same places as by_rule but shows no box, so cfg_Open can ask about an optional
    // file quietly.
    if ((FileLayer.disk_first || !a) && file_Exists(name)) return 1;
    return a ? pff_Exists(name, a) : 0;
}

int32_t file_RawOpenEx(const char* name) {
    // Cleared first, so after a failed open the read and seek calls return -1 instead of reaching
    // the earlier file. Call file_CloseEx before opening another file, since this forgets the
    // route to one still open.
    g_route = Route::None;
    Route route = Route::None;
    int32_t r = by_rule(
        name, "file_RawOpenEx",
        [&] {
            int32_t h = file_RawOpen(name);
            if (h >= 0) route = Route::Disk;
            return h;
        },
        [&](PffArchive* a) {
            int ok = pff_RawOpen(name, a);
            if (ok) route = Route::Archive;
            return (int32_t)ok;
        },
        int32_t{});
    if (route != Route::None) {
        g_route = route;
        // Changed only by a successful open; after a failed one it still tells of the file before.
        FileLayer.in_archive = route == Route::Archive ? 1 : 0;
    }
    return r;
}

int32_t file_ReadEx(void* buffer, int32_t count) {
    // The route holds no handle or archive of its own. A file_SetArchive or a plain file_RawOpen
    // between the open and this read would redirect it.
    if (g_route == Route::Archive) return pff_Read(buffer, count, FileLayer.archive);
    if (g_route == Route::Disk) return file_Read(buffer, count);
    return -1;
}

int32_t file_SeekEx(int32_t offset, int32_t origin) {
    if (g_route == Route::Archive) return pff_Seek(offset, origin, FileLayer.archive);
    if (g_route == Route::Disk) return file_Seek(offset, origin);
    return -1;
}

int32_t file_CloseEx() {
    // Taken and cleared first, so a second close does nothing and returns 0. An archive file needs
    // no close.
    Route route = g_route;
    g_route = Route::None;
    if (route == Route::Disk) return file_Close();
    return 0;
}

int32_t file_FileSizeEx(const char* name) {
    return by_rule(
        name, "file_FileSizeEx", [&] { return file_FileSize(name); },
        [&](PffArchive* a) { return pff_FileSize(name, a); }, int32_t{});
}

// Null can mean a missing file or no memory; on the disk side only the first leads to the archive
// or a box.
uint8_t* file_RawLoadFileEx(const char* name) {
    return by_rule(
        name, "file_RawLoadFileEx", [&] { return file_RawLoadFile(name); },
        [&](PffArchive* a) { return pff_RawLoadFile(name, a); }, (uint8_t*)nullptr);
}

int32_t file_RawLoaderEx(const char* name, void* buffer) {
    return by_rule(
        name, "file_RawLoaderEx", [&] { return file_RawLoader(name, buffer); },
        [&](PffArchive* a) { return pff_RawLoader(name, buffer, a); }, int32_t{});
}

int32_t file_RawLoadBlockEx(const char* name, void* buffer, int32_t offset, int32_t size) {
    return by_rule(
        name, "file_RawLoadBlockEx", [&] { return file_RawLoadBlock(name, buffer, offset, size); },
        [&](PffArchive* a) { return pff_RawLoadBlock(name, buffer, offset, size, a); }, int32_t{});
}

void file_ReportOpenError(const char* name, const char* caption) {
    if (!FileLayer.show_errors) return;
    // The fixed words take 17 characters and the NUL one, which leaves 110 for the name.
    char text[128];  // long names are cut
    std::snprintf(text, sizeof text, "Cannot open file %s", name ? name : "");
    plat_MessageBox(SysMgr.main_window, text, caption);
}
