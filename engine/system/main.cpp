// The program's entry: starts the platform and hands the command line, as
// one line with the program's path first, to the entry function.
#include <cstdio>
#include <string>

#include "engine/system/app.h"
#include "platform/platform.h"

namespace {
void append_word(std::string& line, const char* w) {
    std::string s(w);
    bool quote = s.find_first_of(" \t") != std::string::npos || s.empty();
    if (!line.empty()) line += ' ';
    if (quote) line += '"';
    line += s;
    if (quote) line += '"';
}
}  // namespace

int main(int argc, char** argv) {
    if (!plat_Init()) {
        std::fprintf(stderr, "gyrfin: %s\n", plat_LastError().c_str());
        return 1;
    }
    std::string line;
    for (int i = 0; i < argc; i++) append_word(line, argv[i]);
    int rc = app_WinMain(1, 0, line.data(), SW_SHOWNORMAL);
    plat_Shutdown();
    return rc;
}
