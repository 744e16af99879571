// The settings record (the player's options, saved as "gyrfin.sav") and
// the start-up configuration read from "gyrfin.cfg".
#pragma once

#include <cstddef>
#include <cstdint>

// 440 bytes, saved byte for byte: little-endian 32-bit words and
// NUL-padded text fields, in this order.
struct SettingsRecord {
    int32_t full_screen;        // menus in full screen (unless menus_in_window)
    int32_t sound_volume;       // 0..255
    int32_t music_volume;       // 0..65535, -1 when the card has no control
    int32_t texture_detail;
    int32_t music_on;
    int32_t detail_distance;
    int32_t joystick;           // read the stick's x and y axes
    int32_t throttle_axis;      // also its z axis
    int32_t rudder_axis;        // also its r axis
    int32_t rudder_steering;    // controls option, caption 211
    int32_t gload_effects;      // caption 199
    int32_t ground_effect;      // caption 202
    int32_t no_roll_coupling;   // caption 205
    int32_t reserved_52;
    int32_t auto_lock;          // caption 223
    int32_t realistic_gear;     // caption 226
    int32_t lobby_program;      // 0 the web browser, 1 the lobby browser
    int32_t joystick_alt_buttons;
    uint8_t reserved_72[8];
    char player_name[22];
    char squadron_name[22];
    char squadron_password[12];
    char tcp_address[32];
    char join_password[12];
    char phone_number[32];
    int32_t serial_port;        // 1..4
    int32_t baud_rate;
    uint8_t reserved_220[8];
    int32_t reserved_228;
    int32_t connection_type;    // 0 online, 1 IPX, 2 TCP/IP, 3 modem, 4 serial
    int32_t preferred_team;     // caption 474
    int32_t dm_region;
    int32_t dm_time;
    int32_t dm_max_players;     // 2..16
    int32_t dm_store1;
    int32_t dm_store2;
    int32_t dm_frag_limit;
    int32_t dm_rounds;
    int32_t dm_rotation;
    int32_t dm_air_respawn;     // caption 353
    int32_t dm_gload_effects;
    uint8_t reserved_280[8];
    int32_t ctf_region;
    int32_t ctf_time;
    int32_t ctf_max_players;    // 2..16
    int32_t ctf_rounds;
    int32_t ctf_rotation;
    int32_t ctf_gload_effects;
    int32_t ctf_bomber_missiles;
    int32_t ctf_store1;
    int32_t ctf_store2;
    int32_t ctf_bomb_targets;   // caption 376
    int32_t ctf_team_choice;    // caption 381
    char game_name[24];
    char session_password[12];
    int32_t dedicated_server;
    int32_t game_type;          // 0 deathmatch, 1 capture the flag
    uint8_t reserved_376[24];
    int32_t hud_colour;         // 0..6
    int32_t best_campaign;
    int32_t best_mission;
    int32_t quick_mission;      // campaign << 16 | mission
    int32_t extra_hardpoints;
    int32_t menus_in_window;
    uint8_t reserved_424[16];
};
static_assert(sizeof(SettingsRecord) == 440);
static_assert(offsetof(SettingsRecord, player_name) == 80);
static_assert(offsetof(SettingsRecord, serial_port) == 212);
static_assert(offsetof(SettingsRecord, baud_rate) == 216);
static_assert(offsetof(SettingsRecord, connection_type) == 232);
static_assert(offsetof(SettingsRecord, ctf_region) == 288);
static_assert(offsetof(SettingsRecord, game_name) == 332);
static_assert(offsetof(SettingsRecord, hud_colour) == 400);
static_assert(offsetof(SettingsRecord, reserved_424) == 424);

constexpr uint32_t SETTINGS_FILE_SIZE = 440;

extern SettingsRecord Settings;

struct StartupConfig {
    int32_t page_flipping;
    int32_t directsound;
    int32_t midi_device;
    int32_t windowed_menus;
    char language[64];
    const char* locale_error;
    int32_t yes_key;  // read as text, then the lower-cased first character
    int32_t no_key;
    char soundfont[256];  // AUDIO/SOUNDFONT: the General MIDI soundfont the music plays through
};

extern StartupConfig Config;

// One key of "gyrfin.cfg" and where its value goes.
struct ConfigKey {
    void* target;
    const char* section;
    const char* key;
    uint32_t is_string;
    uint32_t max_length;
};

void settings_SetDefaults();
// 0, or -1 when the file cannot be written.
int settings_Save();
int settings_Reset();
void settings_Load();
void settings_ReadConfig();

// The record as the save file's bytes, and back.
void settings_Encode(const SettingsRecord& s, uint8_t out[SETTINGS_FILE_SIZE]);
void settings_Decode(const uint8_t in[SETTINGS_FILE_SIZE], SettingsRecord* s);

// The character-type locale chosen by LOCALE/LANGUAGE: case mapping and the
// printable test of one 8-bit character set (Western European), under the
// names the configuration may give. Until one is chosen the default is in
// force.
int locale_ToLower(int c);
int locale_ToUpper(int c);
int locale_IsPrint(int c);
// Chooses the locale by name ("" the default); its name, or null (and
// nothing changes) when the name is unknown.
const char* locale_Set(const char* name);
