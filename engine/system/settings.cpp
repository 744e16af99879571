// The settings record and the start-up configuration.
#include "engine/system/settings.h"

#include <cstring>

#include "engine/files/cfg.h"
#include "engine/files/file.h"
#include "engine/files/le.h"
#include "engine/sound/midi.h"

// Keeps the player's options in Settings, moves them to and from a 440-byte save file, and fills
// Config from the configuration file. settings_ReadConfig drives the start-up: it loads the saved
// record, lets configuration keys write over it, then chooses the locale and reduces the yes and
// no answers to one lower-case character. Encoding and decoding share one table of byte ranges, so
// both directions follow the same layout. The locale functions at the end depend on a single flag
// that locale_Set changes, so the locale has to be chosen before text is case-mapped.
SettingsRecord Settings;
StartupConfig Config;

namespace {

const char* const kSaveFile = "gyrfin.sav";

// The row with a null key ends the table. A text's maximum length is one less than its target, 63
// for the 64-byte language, which leaves room for the NUL. YES_KEY and NO_KEY are texts of up to 3
// characters stored inside a 32-bit word. BAUDRATE goes to Settings, so it replaces the saved
// value.
const ConfigKey kConfigKeys[] = {
    {&Config.page_flipping, "DISPLAY", "PAGE_FLIPPING", 0, 0},
    {&Settings.baud_rate, "CONNECTION", "BAUDRATE", 0, 0},
    {&Config.directsound, "AUDIO", "DIRECTSOUND", 0, 0},
    {&Config.midi_device, "AUDIO", "MIDIDEVICE", 0, 0},
    {&Config.windowed_menus, "DISPLAY", "WINDOWED_MENUS", 0, 0},
    {Config.language, "LOCALE", "LANGUAGE", 1, 63},
    {&Config.yes_key, "LOCALE", "YES_KEY", 1, 3},
    {&Config.no_key, "LOCALE", "NO_KEY", 1, 3},
    {Config.soundfont, "AUDIO", "SOUNDFONT", 1, 255},
    {nullptr, nullptr, nullptr, 0, 0},
};

void put_text(char* field, size_t size, const char* text) {
    // Clearing the whole field first keeps old characters out of the saved bytes; copying at most
    // size - 1 leaves the last byte NUL. A 22-byte name takes up to 21 characters.
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

// The record as it travels: each field in order, words little-endian.
template <class Visit>
void each_field(SettingsRecord& s, Visit visit) {
    uint8_t* base = (uint8_t*)&s;
    // Runs of 32-bit words and of bytes, by offset: the texts and the
    // reserved bytes are copied as they are.
    struct Run {
        uint32_t from, to;
        bool words;
    };
    // The runs must join without a gap from 0 to 440: settings_Save encodes into an uncleared
    // array, so a skipped offset would be written out undefined. Word runs need lengths divisible
    // by 4.
    static const Run runs[] = {
        {0, 72, true},    {72, 212, false}, {212, 220, true},  {220, 228, false}, {228, 280, true},
        {280, 288, false}, {288, 332, true}, {332, 368, false}, {368, 376, true},  {376, 400, false},
        {400, 424, true},  {424, 440, false},
    };
    for (const Run& r : runs) visit(base, r.from, r.to, r.words);
}

int clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// A record read from disk is trusted no further than this: every text
// ends inside its field, and the fields other code indexes with hold
// values from their ranges.
void make_safe(SettingsRecord& s) {
    // A text that fills its field loses its last character here to the terminator.
    s.player_name[sizeof s.player_name - 1] = 0;
    s.squadron_name[sizeof s.squadron_name - 1] = 0;
    s.squadron_password[sizeof s.squadron_password - 1] = 0;
    s.tcp_address[sizeof s.tcp_address - 1] = 0;
    s.join_password[sizeof s.join_password - 1] = 0;
    s.phone_number[sizeof s.phone_number - 1] = 0;
    s.game_name[sizeof s.game_name - 1] = 0;
    s.session_password[sizeof s.session_password - 1] = 0;
    // An out-of-range number moves to the nearest limit: port 0 becomes 1 and port 9 becomes 4.
    s.serial_port = clamp(s.serial_port, 1, 4);
    s.connection_type = clamp(s.connection_type, 0, 4);
    s.dm_max_players = clamp(s.dm_max_players, 2, 16);
    s.ctf_max_players = clamp(s.ctf_max_players, 2, 16);
    s.dm_frag_limit = s.dm_frag_limit < 1 ? 1 : s.dm_frag_limit;
    s.dm_rounds = s.dm_rounds < 1 ? 1 : s.dm_rounds;
    s.hud_colour = clamp(s.hud_colour, 0, 6);
}

int32_t answer_key(int32_t word, char fallback) {
    // Zero means the key was not given. Otherwise the byte at the lowest address is the first
    // character whatever the machine's byte order, so "Yes" gives 'y'.
    if (word == 0) return fallback;
    unsigned char first = 0;
    std::memcpy(&first, &word, 1);  // the word holds the text
    return locale_ToLower(first);
}

}  // namespace

void settings_Encode(const SettingsRecord& in, uint8_t out[SETTINGS_FILE_SIZE]) {
    // each_field takes a changeable record, so the constant input is copied first.
    SettingsRecord s = in;
    each_field(s, [&](uint8_t* base, uint32_t from, uint32_t to, bool words) {
        for (uint32_t o = from; o < to; o += words ? 4 : 1) {
            if (words) {
                // The same offset serves the structure and the file, which is why the header
                // asserts the field offsets. Going through memcpy puts no alignment demand on the
                // byte buffers.
                int32_t v;
                std::memcpy(&v, base + o, 4);
                le_Put32(out + o, (uint32_t)v);
            } else {
                out[o] = base[o];
            }
        }
    });
}

void settings_Decode(const uint8_t in[SETTINGS_FILE_SIZE], SettingsRecord* out) {
    // Fills a local record and hands it over whole. Values are not range-checked here;
    // settings_Load calls make_safe for that.
    SettingsRecord s{};
    each_field(s, [&](uint8_t* base, uint32_t from, uint32_t to, bool words) {
        for (uint32_t o = from; o < to; o += words ? 4 : 1) {
            if (words) {
                int32_t v = (int32_t)le_Get32(in + o);
                std::memcpy(base + o, &v, 4);
            } else {
                base[o] = in[o];
            }
        }
    });
    *out = s;
}

void settings_SetDefaults() {
    SettingsRecord& s = Settings;
    // Fields not named below, the reserved bytes among them, start at zero.
    s = SettingsRecord{};
    s.full_screen = 1;
    s.sound_volume = 196;
    s.music_volume = midi_GetVolume();
    s.texture_detail = 2;
    s.music_on = 1;
    s.detail_distance = 28;
    s.joystick = 1;
    s.ground_effect = 1;
    s.auto_lock = 1;
    put_text(s.player_name, sizeof s.player_name, "BULLDOG");
    put_text(s.phone_number, sizeof s.phone_number, "555-1212");
    s.serial_port = 1;
    s.baud_rate = 57600;
    s.reserved_228 = 4;
    s.dm_max_players = 8;
    s.dm_store1 = 4;
    s.dm_store2 = 2;
    s.dm_frag_limit = 10;
    s.dm_rounds = 3;
    s.ctf_max_players = 8;
    s.ctf_bomber_missiles = 1;
    s.ctf_store1 = 8;
    put_text(s.game_name, sizeof s.game_name, "GYRFIN");
    s.hud_colour = 3;
}

int settings_Save() {
    uint8_t bytes[SETTINGS_FILE_SIZE];
    settings_Encode(Settings, bytes);
    // It holds the player's passwords: readable by the owner only.
    return file_SavePrivate(kSaveFile, bytes, (int32_t)sizeof bytes);
}

int settings_Reset() {
    settings_SetDefaults();
    return settings_Save();
}

void settings_Load() {
    uint8_t bytes[SETTINGS_FILE_SIZE];
    // The loader is given no buffer size, so the file's length is checked before it reads into the
    // 440-byte array.
    if (file_Exists(kSaveFile) && file_FileSize(kSaveFile) == (int32_t)SETTINGS_FILE_SIZE &&
        file_RawLoader(kSaveFile, bytes) == (int32_t)SETTINGS_FILE_SIZE) {
        settings_Decode(bytes, &Settings);
        make_safe(Settings);
        return;
    }
    // A file that is absent, of another size or cut short in reading ends here, and is replaced by
    // one holding the defaults.
    settings_Reset();
}

void settings_ReadConfig() {
    // Has to come first: loading later would undo a baud rate taken from the configuration.
    settings_Load();
    // The General MIDI soundfont of Debian's package unless the file names another.
    put_text(Config.soundfont, sizeof Config.soundfont, "/usr/share/sounds/sf2/FluidR3_GM.sf2");
    int open = cfg_Open("gyrfin.cfg");
    // When the file did not open, the loop is skipped and the values set before it stand.
    for (const ConfigKey* k = kConfigKeys; open && k->key; k++) {
        if (k->is_string)
            cfg_GetValue(k->section, k->key, (char*)k->target, k->max_length, nullptr);
        else
            cfg_GetValue(k->section, k->key, nullptr, 0, (int32_t*)k->target);
    }
    cfg_Close();
    // The locale is set before answer_key runs, because lower-casing an accented letter depends on
    // it. An unknown name leaves the current locale in force.
    const char* name = locale_Set(Config.language);
    Config.locale_error = name ? name : "Invalid Locale";
    Config.yes_key = answer_key(Config.yes_key, 'y');
    Config.no_key = answer_key(Config.no_key, 'n');
}

// ---------------------------------------------------------------------------
// The character-type locale

namespace {

// The default locale knows the ASCII letters only; the Western one the
// letters of the Western European 8-bit set as well.
bool g_western = false;

// 0xD7 lies among the capitals but is the multiplication sign; 0xF7, the division sign, is left
// out of the small letters likewise.
bool western_upper(int c) {
    return (c >= 0xC0 && c <= 0xDE && c != 0xD7) || c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9F;
}
bool western_lower(int c) {
    return (c >= 0xE0 && c <= 0xFE && c != 0xF7) || c == 0x9A || c == 0x9C || c == 0x9E || c == 0xFF;
}

const char* const kWesternNames[] = {
    "ENGLISH", "AMERICAN", "BRITISH", "FRENCH",     "GERMAN",  "ITALIAN",  "SPANISH",
    "DUTCH",   "SWEDISH",  "DANISH",  "NORWEGIAN", "FINNISH", "PORTUGUESE",
};

}  // namespace

int locale_ToLower(int c) {
    // The mask turns a negative char into its 8-bit code, so -60 is handled as 0xC4.
    c &= 0xFF;
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (!g_western || !western_upper(c)) return c;
    if (c == 0x9F) return 0xFF;
    // Capitals below 0xC0 lie 0x10 from their small letters, the others 0x20: 0x8A gives 0x9A and
    // 0xC4 gives 0xE4. 0x9F fits neither distance and is handled above.
    return c < 0xC0 ? c + 0x10 : c + 0x20;
}

int locale_ToUpper(int c) {
    c &= 0xFF;
    if (c >= 'a' && c <= 'z') return c - 32;
    if (!g_western || !western_lower(c)) return c;
    if (c == 0xFF) return 0x9F;
    return c < 0xC0 ? c - 0x10 : c - 0x20;
}

int locale_IsPrint(int c) {
    c &= 0xFF;
    if (c >= 0x20 && c <= 0x7E) return 1;
    // Codes 0x7F to 0x9F count as unprintable in both locales, even the few letters there that the
    // case functions map.
    return g_western && c >= 0xA0 ? 1 : 0;
}

const char* locale_Set(const char* name) {
    if (!name || !*name || std::strcmp(name, "C") == 0) {
        g_western = false;
        return "C";
    }
    // The match is exact, including case. The returned pointer is the table's own string, so it
    // outlives the caller's buffer.
    for (const char* n : kWesternNames)
        if (std::strcmp(name, n) == 0) {
            g_western = true;
            return n;
        }
    return nullptr;
}
