// Command lines of the resource tool, run by argument vector.
#include "update/restool.h"

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "update/items.h"
#include "update/update_local.h"
#include "update/verify.h"

namespace {

// Builds argument vectors for the resource tool and runs them. The three command builders check
// every name and put "./" before the tool, and Res_Run accepts only a vector with that prefix. It
// checks the names again, verifies the tool against the loaded manifest, makes it executable,
// starts it and polls until it ends. A manifest must be loaded first, or Verify_File fails and
// nothing runs.
constexpr uint32_t kToolTimeoutMs = 30u * 60u * 1000u;  // compacting a large file takes minutes

bool names_ok(std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (item_NameProblem(n)) return false;
    return true;
}

}  // namespace

bool Res_WorkCommand(const char* tool, const char* dst, const char* src, std::vector<std::string>* argv) {
    if (!names_ok({tool, dst, src})) return false;
    *argv = {"./" + std::string(tool), dst, src, "/WORK"};
    return true;
}

bool Res_EncodeCommand(const char* tool, const char* dst, const char* item, std::vector<std::string>* argv) {
    if (!names_ok({tool, dst, item})) return false;
    *argv = {"./" + std::string(tool), dst, item, "/ENCODE"};
    return true;
}

bool Res_CompactCommand(const char* tool, const char* dst, std::vector<std::string>* argv) {
    if (!names_ok({tool, dst})) return false;
    *argv = {"./" + std::string(tool), dst, "/COMPACT"};
    return true;
}

int32_t Res_Run(const std::vector<std::string>& argv, const char* output_file) {
    if (argv.empty() || argv[0].compare(0, 2, "./") != 0) return RES_BAD_NAME;
    std::string tool = argv[0].substr(2);
    if (item_NameProblem(tool.c_str())) return RES_BAD_NAME;
    // The last argument is the switch, such as "/WORK", so the loop stops before it; callers must
    // put it last.
    for (size_t i = 1; i + 1 < argv.size(); i++)
        if (item_NameProblem(argv[i].c_str())) return RES_BAD_NAME;
    if (!upd_Exists(tool.c_str())) return RES_NOT_STARTED;
    std::string why;
    if (!Verify_File(tool.c_str(), tool.c_str(), &why)) return RES_NOT_VERIFIED;
    unsigned mode = 0;
    // Runs only after the digest matched; a mode of 0644 becomes 0755.
    if (upd_GetMode(tool.c_str(), &mode) && (mode & 0100) == 0) upd_SetMode(tool.c_str(), mode | 0111);
    std::vector<std::string> run = argv;
    run[0] = "./" + upd_Local(tool.c_str());
    PlatChild child = plat_StartProgram(run, upd_Local(output_file));
    if (child.pid < 0) return RES_NOT_STARTED;
    int code = RES_NOT_STARTED;
    // The steady clock keeps the limit independent of changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolTimeoutMs);
    while (!plat_PollProcess(child, &code)) {
        // Signal 9 does not end the loop: polling goes on until the child is reported as ended.
        if (std::chrono::steady_clock::now() > deadline) plat_SignalProcess(child, 9);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return code;
}

std::string Res_CommandText(const std::vector<std::string>& argv) {
    std::string s;
    for (size_t i = 0; i < argv.size(); i++) s += (i ? " " : "") + (i == 0 && argv[i].compare(0, 2, "./") == 0 ? argv[i].substr(2) : argv[i]);
    return s;
}
