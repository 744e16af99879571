// Windows across processes: the game, the update wizard and the lobby
// browser find each other's top-level windows by title, ask whether a
// window still exists, and post each other a few messages.
//
// Every top-level window of our programs is written into a per-user
// folder (GYRFIN_RUNTIME_DIR when set, else $XDG_RUNTIME_DIR/gyrfin, else
// /tmp/gyrfin-UID; mode 0700 and owned by the user, or it is not used):
// its handle, process, class and title, kept current when the title
// changes and removed when the window goes. Handles are unique across the
// system (a counter in that folder), so a handle can go on a command line
// as a decimal number. Entries of processes that have ended are stale:
// they are ignored and removed.
//
// Only these messages cross a process boundary, and nothing else is ever
// taken from another process (in particular never a routine to run):
//   WM_CLOSE                                 posted to the window;
//   WM_SYSCOMMAND SC_MINIMIZE, WM_SIZE SIZE_MINIMIZED
//                                            the window is minimised (and
//                                            gets WM_SIZE SIZE_MINIMIZED);
//   WM_SYSCOMMAND SC_RESTORE, WM_SIZE SIZE_RESTORED
//                                            the window is restored (and
//                                            gets WM_SIZE SIZE_RESTORED);
//   WM_USER with wParam 0                    posted with its lParam.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

struct PlatWindowInfo {
    PlatHandle hwnd = 0;
    int32_t pid = 0;
    std::string class_name;
    std::string title;
};

// The folder of the registry ("" when none could be made safe to use).
std::string plat_RegistryFolder();
// Every top-level window of every live process of ours (this one's too),
// in handle order.
std::vector<PlatWindowInfo> plat_EnumTopWindows();
// The first top-level window whose title contains text (exact: equals
// it), in handle order; 0 when there is none.
PlatHandle plat_FindWindowByTitle(const char* text, bool exact);
// plat_IsWindow and plat_GetWindowTitle (platform.h) also answer for the
// top-level windows of other processes.

// Posts one of the messages above to a window of this or another process.
// False when the window is not there, the message may not cross, or it
// could not be sent. To a window of this process any message is posted as
// plat_PostMessage does. Like plat_IsWindow and plat_GetWindowTitle, it
// looks at this process's windows: call it on the main thread.
bool plat_PostToWindow(PlatHandle hwnd, uint32_t message, uint32_t wParam, int32_t lParam);

// The bytes that carry one message between processes, and their check on
// arrival: false for anything that is not a message that may cross.
std::vector<uint8_t> plat_RegistryEncodeMessage(PlatHandle hwnd, uint32_t message, uint32_t wParam, int32_t lParam);
bool plat_RegistryDecodeMessage(std::span<const uint8_t> bytes, PlatHandle* hwnd, uint32_t* message,
                                uint32_t* wParam, int32_t* lParam);
