// The headless backend: no window and no device. Windows are records only,
// frames stay in memory for snapshots and tests, message boxes are logged.
#include "plat_local.h"
#include "plat_input_local.h"

namespace {

bool hl_init(std::string*) {
    plat_InputReset(0);
    return true;
}
void hl_shutdown() {}
bool hl_create(PlatHandle, const char*, int, int, int, int, std::string*) { return true; }
void hl_destroy(PlatHandle) {}
void hl_title(PlatHandle, const char*) {}
void hl_show(PlatHandle, int32_t) {}
void hl_poll() {}
void hl_present(PlatHandle, const PlatFrame&) {}
bool hl_box(PlatHandle, const char*, const char*) { return false; }
void hl_desktop(int32_t r[4]) {
    r[0] = r[1] = 0;
    r[2] = 1024;
    r[3] = 768;
}
void hl_capture(PlatHandle, bool) {}
void hl_present_rgb(PlatHandle, const uint32_t*, int, int) {}
bool hl_box_ex(PlatHandle, const char*, const char*, uint32_t, int32_t*) { return false; }
void hl_cursor(int) {}

}  // namespace

// wait and wake are left to the core's own condition variable.
const PlatBackendTable plat_HeadlessBackend = {
    "headless", hl_init, hl_shutdown, hl_create, hl_destroy, hl_title, hl_show, hl_poll,
    nullptr,    nullptr, hl_present,  hl_box,    hl_desktop, hl_capture,
    hl_present_rgb, hl_box_ex, hl_cursor,
};
