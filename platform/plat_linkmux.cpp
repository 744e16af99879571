// Loading the linkmux library by full path.
#include "plat_linkmux.h"

#include <dlfcn.h>

// Opens one shared object from a folder the caller names and looks up 17 functions in it by name.
// The caller gets either a complete table or false with a reason, and a failed lookup closes the
// library again.
const char* const PLAT_LINKMUX_FILE = "linkmux.so";

bool plat_LinkmuxLoad(const std::string& folder, LinkmuxApi* api, std::string* error) {
    if (folder.empty() || folder[0] != '/') {
        if (error) *error = "the library folder is not a full path";
        return false;
    }
    // A folder ending in a slash also works: "/opt/game/" gives "/opt/game//linkmux.so", the same
    // file.
    std::string path = folder + "/" + PLAT_LINKMUX_FILE;
    // A name with a slash is opened as that file only.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // Read straight after the failed dlopen: a second dlerror call would return null, which a
        // std::string cannot take.
        if (error) *error = dlerror();
        return false;
    }
    struct Entry {
        const char* name;
        void** slot;
    };
    // Filled locally first, so a missing function leaves the caller's table as it was.
    LinkmuxApi a{};
    const Entry entries[] = {
        {"linkmux_Init", (void**)&a.Init},
        {"linkmux_InitTCPIP", (void**)&a.InitTCPIP},
        {"linkmux_EnumSessions", (void**)&a.EnumSessions},
        {"linkmux_StopEnumSessions", (void**)&a.StopEnumSessions},
        {"linkmux_JoinSession", (void**)&a.JoinSession},
        {"linkmux_HostSession", (void**)&a.HostSession},
        {"linkmux_CreatePlayer", (void**)&a.CreatePlayer},
        {"linkmux_GetServerId", (void**)&a.GetServerId},
        {"linkmux_GetMessage", (void**)&a.GetMessage},
        {"linkmux_GetPlayerName", (void**)&a.GetPlayerName},
        {"linkmux_SendToServer", (void**)&a.SendToServer},
        {"linkmux_SendToClient", (void**)&a.SendToClient},
        {"linkmux_DestroyPlayer", (void**)&a.DestroyPlayer},
        {"linkmux_CloseSession", (void**)&a.CloseSession},
        {"linkmux_CancelJoin", (void**)&a.CancelJoin},
        {"linkmux_CloseTCPIP", (void**)&a.CloseTCPIP},
        {"linkmux_Close", (void**)&a.Close},
    };
    // Stops at the first name not found, so error names only that one.
    for (const Entry& e : entries) {
        *e.slot = dlsym(lib, e.name);
        if (!*e.slot) {
            if (error) *error = std::string("missing ") + e.name;
            dlclose(lib);
            return false;
        }
    }
    *api = a;
    return true;
}
