// Private to the configuration reader's two loaders.
#pragma once

#include <cstdint>

// Takes over a loaded text of size bytes (closing any file still open):
// splits it into lines, upper-cases it when asked, and gives it back with
// release at cfg_Close.
void cfg_Attach(char* buffer, uint32_t size, bool upper, void (*release)(void*));
