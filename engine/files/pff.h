// The resource archive.
#pragma once

#include <cstdint>

struct PffArchive {
    uint32_t show_errors;
};

PffArchive* pff_Open(const char* name);
