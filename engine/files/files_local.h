// Private to the file layer and the archive.
#pragma once

#include <cstdint>

// Whether the handle is an open archive's own file, which the plain close
// must leave open.
bool pff_IsArchiveHandle(int32_t handle);
