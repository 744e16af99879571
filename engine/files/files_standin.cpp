// Stand-in for the file layer and the archive: no archive, disk only.
#include "engine/files/file.h"
#include "engine/files/pff.h"

namespace {
int g_disk_first = 0;
}

int file_Init() { return 1; }
void file_SetArchive(PffArchive*) {}
void file_SetErrorBoxes(int) {}
int file_SetDiskFirst(int on) {
    int old = g_disk_first;
    g_disk_first = on;
    return old;
}
PffArchive* pff_Open(const char*) { return nullptr; }
