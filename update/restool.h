// The command lines of the outside resource tool, which keeps the
// product's resource file: "TOOL DST SRC /WORK" writes "update.lst" with
// the members to fetch, "TOOL DST ITEM /ENCODE" puts one file into DST,
// "TOOL DST /COMPACT" compacts it. Every name on them is checked as an
// item's name is; the tool is a program of the wizard's folder that must
// match the signed manifest before it is made executable and run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t RES_NOT_STARTED = -1;   // the tool could not be started
constexpr int32_t RES_NOT_VERIFIED = -2;  // the tool does not match the manifest
constexpr int32_t RES_BAD_NAME = -3;      // a name on the command line was refused

// Argument vectors; false when a name is refused.
bool Res_WorkCommand(const char* tool, const char* dst, const char* src, std::vector<std::string>* argv);
bool Res_EncodeCommand(const char* tool, const char* dst, const char* item, std::vector<std::string>* argv);
bool Res_CompactCommand(const char* tool, const char* dst, std::vector<std::string>* argv);
// Runs the tool hidden and waits: its output goes to output_file, made
// anew. The exit code, or one of the negative codes above.
int32_t Res_Run(const std::vector<std::string>& argv, const char* output_file);
// The command line as text for messages ("%s %s %s /ENCODE" and so on).
std::string Res_CommandText(const std::vector<std::string>& argv);
