// The file layer: files from the resource archive and from the disk.
#pragma once

struct PffArchive;

int file_Init();
void file_SetArchive(PffArchive* archive);
void file_SetErrorBoxes(int on);
// Returns the rule that was in force before.
int file_SetDiskFirst(int on);
