// update: the update wizard program. Its arguments are read as one
// command line, as the game passes it ("update HANDLE" and the options).
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "update/items.h"
#include "update/wizard.h"

namespace {

// The arguments joined again; one holding a space is quoted.
std::string command_line(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i > 1) line += ' ';
        if (a.find_first_of(" \t\"") == std::string::npos && !a.empty()) {
            line += a;
            continue;
        }
        line += '"';
        for (char c : a) line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (!plat_Init()) {
        std::fprintf(stderr, "update: %s\n", plat_LastError().c_str());
        return WIZ_EXIT_ERROR;
    }
    std::string self = argc > 0 ? argv[0] : "update";
    size_t slash = self.find_last_of('/');
    item_SetSelfName(slash == std::string::npos ? self.c_str() : self.c_str() + slash + 1);
    int32_t code = Wiz_Main(command_line(argc, argv).c_str());
    plat_Shutdown();
    return code;
}
