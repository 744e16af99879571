// The linkmux library: the records and the 17 functions through which the
// game's TCP/IP driver uses it. The library is a shared object of ours,
// "linkmux.so", that ships beside the game and is loaded from the game's
// own folder by full path.
#pragma once

#include <cstdint>
#include <string>

// A session description (256 bytes, 32-bit words).
struct LinkmuxSessionDesc {
    uint32_t size;
    uint32_t flags;  // in an enumerated description, bit 3: joining needs a password
    uint32_t max_players;
    uint32_t current_players;
    char name[128];
    char password[64];
    uint8_t instance[16];
    uint8_t application[16];
    uint32_t user[4];
};
static_assert(sizeof(LinkmuxSessionDesc) == 256);

// A player record (in memory; the data pointer is the library's copy).
struct LinkmuxPlayerInfo {
    char name[128];
    const void* data;
    uint32_t data_size;
};

constexpr uint32_t LINKMUX_DESC_SIZE = 256;
constexpr uint32_t LINKMUX_PASSWORD_FLAG = 0x8;
constexpr uint32_t LINKMUX_HOST_FLAGS = 7;

// Results the driver knows.
enum : int32_t {
    LINKMUX_OK = 0,
    LINKMUX_FAILED = 1,
    LINKMUX_NO_MESSAGE = 2,
    LINKMUX_TOO_BIG = 3,
    LINKMUX_PENDING = 9,
    LINKMUX_FULL = 10,
    LINKMUX_NO_SESSION = 11,
    LINKMUX_NOT_READY = 12,
    LINKMUX_BAD_PASSWORD = 15,
    LINKMUX_BUSY = 16,
};

// Event messages, delivered from sender 0 (8 bytes: u16 type, u16 0, u32 value).
enum : uint16_t {
    LINKMUX_EVENT_JOINED = 0x1050,
    LINKMUX_EVENT_LEFT = 0x1051,
    LINKMUX_EVENT_SERVER_LEFT = 0x1052,
    LINKMUX_EVENT_SERVER_TIMEOUT = 0x1053,
};
constexpr uint32_t LINKMUX_EVENT_SIZE = 8;

using LinkmuxEnumCallback = void (*)(const LinkmuxSessionDesc* desc);

struct LinkmuxApi {
    int32_t (*Init)();
    int32_t (*InitTCPIP)(const char* address);
    int32_t (*EnumSessions)(LinkmuxSessionDesc* desc, uint32_t reserved1, LinkmuxEnumCallback callback,
                            uint32_t reserved2, uint32_t reserved3);
    int32_t (*StopEnumSessions)();
    int32_t (*JoinSession)(LinkmuxSessionDesc* desc);
    int32_t (*HostSession)(LinkmuxSessionDesc* desc);
    int32_t (*CreatePlayer)(uint32_t* id, LinkmuxPlayerInfo* info, uint32_t server);
    int32_t (*GetServerId)(uint32_t* id);
    int32_t (*GetMessage)(void* buffer, uint32_t* size, uint32_t* sender);
    int32_t (*GetPlayerName)(uint32_t id, LinkmuxPlayerInfo* info);
    int32_t (*SendToServer)(const void* data, uint32_t size);
    int32_t (*SendToClient)(const void* data, uint32_t size, uint32_t id);
    int32_t (*DestroyPlayer)(uint32_t id);
    int32_t (*CloseSession)();
    void (*CancelJoin)();
    int32_t (*CloseTCPIP)();
    int32_t (*Close)();
};

// The library's file name in the game's folder.
extern const char* const PLAT_LINKMUX_FILE;
// The port a session uses when its address names none.
constexpr uint16_t PLAT_LINKMUX_PORT = 28170;

// Loads the library from folder/PLAT_LINKMUX_FILE by full path (never through
// the library search path) and fills api with its 17 functions. False, with
// the reason in error, when the file is missing or lacks a function. A
// loaded library stays loaded until the process ends.
bool plat_LinkmuxLoad(const std::string& folder, LinkmuxApi* api, std::string* error);
