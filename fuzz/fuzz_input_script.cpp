// The harness's input script parser on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<PlatScriptEvent> events;
    std::string error;
    plat_ParseInputScript(std::string_view((const char*)data, size), &events, &error);
    return 0;
}
