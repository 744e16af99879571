// swapgate: the update wizard's self-update step. Started by the wizard as
// "swapgate ARGS..." with the wizard's own arguments, it waits for the
// wizard to end, moves the new copy "UPDATE.NEW" over the wizard's program
// "update" in the current folder keeping the old program's mode (and the
// new copy's time), then starts the wizard again with the same arguments.
//
// Exit code 0 once the new wizard runs; 1 when the new copy is missing or
// cannot be moved, or the wizard cannot be started.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_registry.h"
#include "platform/platform.h"
#include "update/update_local.h"

namespace {

constexpr const char* kNewCopy = "UPDATE.NEW";
constexpr const char* kProgram = "update";
constexpr const char* kWindowMark = "Update Wizard";
constexpr int kWaitMs = 30000;

int fail(const std::string& why) {
    std::fprintf(stderr, "swapgate: %s\n", why.c_str());
    return 1;
}

// Waits until no window of the wizard is left (or the time is up: the
// program file can be replaced while it still runs anyway).
void wait_for_wizard() {
    for (int waited = 0; waited < kWaitMs; waited += 100) {
        if (plat_FindWindowByTitle(kWindowMark, false) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

int main(int argc, char** argv) {
    wait_for_wizard();
    if (!upd_Exists(kNewCopy)) return fail(std::string("no ") + kNewCopy);
    unsigned mode = 0755;
    upd_GetMode(kProgram, &mode);
    std::string program = upd_Exists(kProgram) ? upd_Local(kProgram) : std::string(kProgram);
    if (int e = upd_Move(kNewCopy, program.c_str())) return fail("cannot move " + std::string(kNewCopy) + " (" + std::to_string(e) + ")");
    upd_SetMode(program.c_str(), mode);
    std::vector<std::string> args = {"./" + program};
    for (int i = 1; i < argc; i++) args.push_back(argv[i]);
    PlatChild child = plat_StartProgram(args, "");
    if (child.pid < 0) return fail("cannot start " + program);
    return 0;
}
