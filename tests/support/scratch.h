// A scratch folder under the temporary folder, removed with everything in
// it when it goes out of scope.
#pragma once

#include <filesystem>
#include <string>

#include "platform/platform.h"

struct ScratchDir : std::string {
    explicit ScratchDir(const char* prefix) : std::string(plat_MakeTempDir(prefix)) {}
    ~ScratchDir() {
        std::error_code ec;
        if (!empty()) std::filesystem::remove_all(std::filesystem::path(static_cast<const std::string&>(*this)), ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};
