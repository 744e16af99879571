// The file layer: one current file for the plain disk calls; the Ex calls
// find a file on disk or in the resource archive by the disk-first rule.
// Seek origins: 0 start, 1 current, 2 end.
#pragma once

#include <cstdint>

struct PffArchive;

struct FileLayerState {
    int32_t current;
    uint32_t last_size;
    PffArchive* archive;
    uint32_t strip_dirs;
    uint32_t in_archive;
    uint32_t disk_first;
    uint32_t failed;
    uint32_t show_errors;
};

extern FileLayerState FileLayer;

int file_Init();
void file_SetArchive(PffArchive* archive);
// Returns the rule that was in force before.
int file_SetDiskFirst(int on);
void file_SetErrorBoxes(int on);

// Plain calls: disk only.
int32_t file_Create(const char* name);
int file_Exists(const char* name);
int32_t file_RawOpen(const char* name);
int32_t file_Read(void* buffer, int32_t count);
int32_t file_Write(const void* buffer, int32_t count);
int32_t file_Seek(int32_t offset, int32_t origin);
int file_Close();
// A new "LOADED FILE" block of the current arena holding the whole file;
// null when the file cannot be opened, cannot be read in full, or no block
// can be had.
uint8_t* file_RawLoadFile(const char* name);
int32_t file_FileSize(const char* name);
int32_t file_RawLoader(const char* name, void* buffer);
int32_t file_RawLoadBlock(const char* name, void* buffer, int32_t offset, int32_t size);
// Written to a temporary file and renamed; 0, or -1 when it cannot be.
int file_Save(const char* name, const void* buffer, int32_t size);
// The same for files that hold secrets: readable by their owner only.
int file_SavePrivate(const char* name, const void* buffer, int32_t size);

// Ex calls: disk and archive.
int file_ExistsEx(const char* name);
int32_t file_RawOpenEx(const char* name);
int32_t file_ReadEx(void* buffer, int32_t count);
int32_t file_SeekEx(int32_t offset, int32_t origin);
int32_t file_CloseEx();
int32_t file_FileSizeEx(const char* name);
// The whole file in a new block ("LOADED FILE" from disk, "PFF LOADED FILE"
// from the archive); null on every failure.
uint8_t* file_RawLoadFileEx(const char* name);
int32_t file_RawLoaderEx(const char* name, void* buffer);
int32_t file_RawLoadBlockEx(const char* name, void* buffer, int32_t offset, int32_t size);
void file_ReportOpenError(const char* name, const char* caption);
