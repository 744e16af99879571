// skyfabrc: the lobby browser. It shows the online service's lobby pages,
// starting from "startup.htm" in the current folder; the game reads the
// chosen server from the window's title. The command line is not read.
#include <cstdio>

#include "lobby/page.h"

int main() {
    if (!plat_Init()) {
        std::fprintf(stderr, "skyfabrc: %s\n", plat_LastError().c_str());
        return 1;
    }
    int32_t code = BROWSER_EXIT_CODE;
    if (Browser_Init()) {
        code = Browser_Run();
    } else {
        plat_MessageBoxEx(0, "The lobby window cannot be opened.", "Fatal Error", MB_OK | MB_ICONERROR);
        Browser_Exit();
    }
    plat_Shutdown();
    return code;
}
