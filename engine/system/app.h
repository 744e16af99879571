// Start-up and shutdown of the game process.
#pragma once

#include <cstdint>

struct PffArchive;

struct ViewportRecord {
    int32_t window_x0, window_y0, window_x1, window_y1;
    int32_t clip[4];  // x0, y0, x1, y1: x0 <= x < x1, y0 <= y < y1
    int32_t pitch;
    int32_t height;
    uint8_t* frame;
    int32_t view_angles[3];
    int32_t view_rotation[9];
    int32_t inverse_rotation[9];
    int32_t focal;
    int32_t centre_x, centre_y;
    int32_t scale_2d;
    int32_t resolution_index;
    int32_t windowed_in_flight;
};

extern ViewportRecord Viewport;
extern const char* app_name;
extern char app_version[16];
extern uint32_t sys_stats_files;
extern int32_t app_saved_music_volume;
extern PffArchive* app_archive;

// The platform entry point: returns the process's exit code.
int app_WinMain(uint32_t instance, uint32_t prev_instance, char* command_line, int32_t show_cmd);
void app_Main(char* command_line);
void app_InitSystems(char* command_line);
// Sets up the three memory arenas; a fatal stop when one cannot be had.
// The arena sizes of the game, into the system record.
void app_SetArenaSizes();
void app_InitMemory();
// What a tool of the game needs of the engine: the game's arenas (a larger
// main arena when main_arena_size is not 0) and the file layer, boxes on.
void app_InitToolServices(uint32_t main_arena_size);
void app_SetIdentity();
void app_OnShutdown();
[[noreturn]] void app_FatalError(const char* text, const char* caption);
[[noreturn]] void app_FatalPacketTooBig(int32_t size);
void viewport_Set(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height);

// The part of the command line after the program's own path: where the
// switches are looked for.
const char* app_SwitchText(const char* command_line);
// Whether the switch occurs in the arguments of the (upper-cased) line.
bool app_HasSwitch(const char* command_line, const char* upper_switch);
