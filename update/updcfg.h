// The wizard's files: its configuration "UPDATE.WIZ", the schedule
// "update.inf", the update list, "update.lst" and "language.dat". All are
// CR LF text read with the plain configuration reader (engine/files/cfg.h,
// cfg_OpenRaw: not upper-cased, so sections and keys are written in upper
// case). Every string here holds at most 128 characters and a terminator.
#pragma once

#include <cstdint>

constexpr uint32_t UPD_TEXT_MAX = 128;

constexpr const char* UPD_CONFIG_FILE = "UPDATE.WIZ";
constexpr const char* UPD_SCHEDULE_FILE = "update.inf";
constexpr const char* UPD_LANGUAGE_FILE = "language.dat";
constexpr const char* UPD_MEMBER_LIST = "update.lst";
constexpr const char* UPD_WORK_OUTPUT = "!tmpexec.$$$";
constexpr const char* UPD_SCRATCH_FILE = "!tmpfile.$$$";
constexpr const char* UPD_FTP_LOG = "hexmftp.log";
constexpr uint32_t UPD_LIST_MAX = 8192;  // bytes of the update list

// "UPDATE.WIZ" [HEADER].
struct UpdConfig {
    char cmd[UPD_TEXT_MAX + 1];    // CMD: the update list's name
    char url[UPD_TEXT_MAX + 1];    // URL: host or dotted address, optionally ":port"
    char drive[2];                 // DRIVE: a letter; copies instead of FTP
    char dir[UPD_TEXT_MAX + 3];    // DIR (+ "qa")
    int32_t period;                // PRD in days; 7 when 0 or absent
};
extern UpdConfig UpdConf;

// The update list's [HEADER].
struct UpdListHeader {
    char exe[UPD_TEXT_MAX + 1];
    char dst[UPD_TEXT_MAX + 1];
    char product[UPD_TEXT_MAX + 1];
};

// Reads "UPDATE.WIZ" into UpdConf; 0 when it cannot be opened. With qa
// the directory gets "qa" appended.
int updcfg_LoadConfig(const char* name, bool qa);
// The schedule: 1 with *dat when "update.inf" holds [UPDATE] DAT, 0 when
// the file or the key is absent (a first run).
int updcfg_ReadSchedule(const char* name, uint32_t* dat);
// Writes "[UPDATE]\r\nDAT=<dat>\r\n" whole.
bool updcfg_WriteSchedule(const char* name, uint32_t dat);
// Splits an item value "name,time,size"; missing fields read as 0.
void updcfg_SplitItem(const char* value, char name[UPD_TEXT_MAX + 1], uint32_t* time, uint32_t* size);
// The first line of "language.dat" (at most 128 bytes, cut at CR or LF);
// false when the file cannot be read or the line is empty.
bool updcfg_LanguageLine(const char* name, char out[UPD_TEXT_MAX + 1]);
// Opens the update list (cfg_OpenRaw) and reads its [HEADER]; 0 when it
// cannot be opened. The list stays open for updcfg_AddItems; cfg_Close
// closes it.
int updcfg_OpenList(const char* name, UpdListHeader* header);
// The value of one key of a section of the open file; false when absent.
bool updcfg_Value(const char* section, const char* key, char out[UPD_TEXT_MAX + 1]);
// Adds every value of a repeated key of a section of the open file as an
// item of that kind. The count added, or -1 when ADDLINK failed.
int updcfg_AddItems(const char* section, const char* key, uint32_t kind);
