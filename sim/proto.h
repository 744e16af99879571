// The game protocol: the packets client and server exchange, made of blocks
// {u16 kind, u16 length} ending with PKT_END, and the reliable messages
// carried in them. Everything on the wire is little-endian and read and
// written here field by field.
#pragma once

#include <cstdint>

#include "engine/files/le.h"

constexpr uint32_t PROTO_VERSION = 0x3FA;
// The largest packet either side builds or reads.
constexpr uint32_t PROTO_MAX_PACKET = 16384;
// At most this many message ids are acknowledged per packet, and remembered
// as the previous packet's.
constexpr uint32_t PROTO_MAX_IDS = 128;

// Block kinds.
enum : uint16_t {
    PKT_OBJECTS_NEAR = 2,
    PKT_PLAYER_STATE = 3,
    PKT_LEVEL = 4,
    PKT_STATIC_OBJECTS = 5,
    PKT_EVENTS = 6,
    PKT_FRAME = 7,
    PKT_ACK_OBJECTS = 0x2001,
    PKT_ACK_MESSAGES = 0x2002,
    PKT_END = 0xFFFF,
};

// Client messages.
enum : uint16_t {
    MSG_CHAT = 1,
    MSG_LAUNCH = 0x1001,
    MSG_HIT = 0x1002,
    MSG_RELEASE = 0x1003,
    MSG_STATUS = 0x1004,
    MSG_SHOT_DOWN = 0x1005,
    MSG_EXPLOSION = 0x1006,
    MSG_TRIGGER = 0x1007,
    MSG_HIT_KEYED = 0x1008,
    MSG_BOMB_RELEASE = 0x1009,
    MSG_WINGMAN_ORDER = 0x100A,
    MSG_SIDE_CHANGE = 0x100B,
    MSG_CRASHED = 0x100C,
    MSG_READY = 0x100D,
    MSG_SQUADRON = 0x100E,
    MSG_REQUEST = 0x100F,
    MSG_KEEPALIVE = 0x1010,
};

// Server events.
enum : uint16_t {
    EV_OBJECT_DESTROYED = 1,
    EV_EXPLOSION = 2,
    EV_GROUND_IMPACT = 3,
    EV_PLAYER_HIT = 6,
    EV_PLAYER_STATE = 7,
    EV_IMPACT = 8,
    EV_TEXT = 9,
    EV_LAUNCH = 0xA,
    EV_SCORES = 0xB,
    EV_PLAYER_INFO = 0xC,
    EV_BLAST = 0xD,
    EV_MISSILE_BURST = 0xE,
    EV_MODEL_CHANGE = 0xF,
    EV_BOMB_IMPACT = 0x10,
    EV_FLAK_BURST = 0x11,
    EV_STATIC_REMOVED = 0x12,
    EV_STATIC_ENABLE = 0x13,
    EV_NEXT_ROUND = 0x15,
    EV_TEAM_WIN = 0x16,
    EV_PLAYER_WIN = 0x17,
    EV_SQUADRON_NAME = 0x18,
    EV_SQUADRON_JOINED = 0x1B,
    EV_RESPAWN = 0x1D,
    EV_SERVER_QUIT = 0x1E,
    EV_SERVER_INFO = 0x1F,
};

// Fixed sizes of blocks and records.
constexpr uint32_t PKT_HEADER_SIZE = 4;
constexpr uint32_t PKT_END_SIZE = 4;
constexpr uint32_t PKT_PLAYER_STATE_SIZE = 52;
constexpr uint32_t PKT_FRAME_SIZE = 16;
constexpr uint32_t PKT_LEVEL_HEADER_SIZE = 84;
constexpr uint32_t PKT_LEVEL_SHAPE_SIZE = 16;

// Level block fields (byte offsets in the block).
enum : uint32_t {
    LEVEL_VERSION = 4,
    LEVEL_SLOT = 8,
    LEVEL_SHAPE_COUNT = 10,
    LEVEL_POSITION = 12,
    LEVEL_ATTITUDE = 24,
    LEVEL_AIRCRAFT_SHAPE = 36,
    LEVEL_WAYPOINT_COUNT = 38,
    LEVEL_ROSTER_COUNT = 40,
    LEVEL_SESSION = 42,
    LEVEL_ID = 46,
    LEVEL_REGION = 52,
    LEVEL_TIME_OF_DAY = 53,
    LEVEL_ENEMY_SIDES = 54,
    LEVEL_OWN_SIDES = 55,
    LEVEL_LOADOUT = 56,
    LEVEL_ROUND_START = 60,
    LEVEL_SQUADRON = 61,
    LEVEL_GAME_KIND = 62,
    LEVEL_GLOAD = 64,
    LEVEL_FLAGS = 65,
    LEVEL_REF_NAME = 68,
};
constexpr uint32_t PKT_WAYPOINT_SIZE = 20;
constexpr uint32_t PKT_ROSTER_SIZE = 26;
constexpr uint32_t PKT_STATIC_HEADER_SIZE = 8;
constexpr uint32_t PKT_STATIC_RECORD_SIZE = 26;
constexpr uint32_t PKT_STATIC_MAX = 4;
constexpr uint32_t PKT_NEAR_HEADER_SIZE = 18;
constexpr uint32_t PKT_NEAR_RECORD_SIZE = 28;
constexpr uint32_t PKT_EVENTS_HEADER_SIZE = 6;
constexpr uint32_t PKT_ACK_OBJECTS_SIZE = 6;
constexpr uint32_t PKT_ACK_MESSAGES_HEADER_SIZE = 8;
// Messages: type, length, id; server events add a u32 value.
constexpr uint32_t MSG_HEADER_SIZE = 8;
constexpr uint32_t EV_HEADER_SIZE = 12;
constexpr uint32_t MSG_CHAT_TEXT_SIZE = 128;
constexpr uint32_t EV_TEXT_MAX = 127;  // characters, before the zero
constexpr uint32_t EV_SCORES_MAX = 8;
constexpr uint32_t SQUADRON_NAME_SIZE = 22;
constexpr uint32_t SQUADRON_PASSWORD_SIZE = 12;

// The length of a client message of that type, or 0 for a type the protocol
// does not have.
uint32_t Proto_ClientMessageLength(uint16_t type);
// The send budget of a client message type.
uint16_t Proto_ClientMessageBudget(uint16_t type);
// The least length a server event of that type must have to be read (its
// fixed fields), or 0 for a type the client does not handle (it is skipped
// by its length).
uint32_t Proto_EventMinLength(uint16_t type);

// Reading. A reader walks a packet of known size block by block; every
// block's length is checked against what is left before the block is handed
// out. Its results:
enum : int { PROTO_BLOCK = 1, PROTO_DONE = 0, PROTO_BAD = -1 };
struct ProtoReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t offset;
};
void Proto_BeginRead(ProtoReader* reader, const uint8_t* data, uint32_t size);
// PROTO_BLOCK: *kind, *block and *length describe the next block, whose
// length is at least its 4-byte header and lies inside the packet.
// PROTO_DONE: PKT_END was read, or the packet ended cleanly between blocks.
// PROTO_BAD: a length below 4 or past the end; the rest of the packet is
// dropped.
int Proto_NextBlock(ProtoReader* reader, uint16_t* kind, const uint8_t** block, uint32_t* length);

// The same walk over the messages inside a block (server events inside a
// PKT_EVENTS block, starting after its header), with count messages at most.
struct ProtoMessageReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t offset;
    uint32_t left;
};
void Proto_BeginMessages(ProtoMessageReader* reader, const uint8_t* data, uint32_t size, uint32_t count);
// PROTO_BLOCK with a message whose length covers the 8-byte message header
// and lies inside the block; PROTO_DONE when count messages were read or
// the block ended; PROTO_BAD for a broken length.
int Proto_NextMessage(ProtoMessageReader* reader, uint16_t* type, const uint8_t** message, uint32_t* length);

// Writing. A writer fills a buffer of fixed capacity and always keeps room
// for the closing PKT_END, so a packet it builds is never cut in the middle
// of a block.
struct ProtoWriter {
    uint8_t* data;
    uint32_t capacity;
    uint32_t size;
    uint32_t refused;  // blocks that did not fit
};
void Proto_BeginWrite(ProtoWriter* writer, uint8_t* data, uint32_t capacity);
// Room for length more bytes (zeroed), or null when they would not leave
// room for PKT_END.
uint8_t* Proto_Reserve(ProtoWriter* writer, uint32_t length);
// A block header {kind, length} and room for the rest of the block, zeroed.
uint8_t* Proto_BeginBlock(ProtoWriter* writer, uint16_t kind, uint32_t length);
// How many more bytes fit before PKT_END.
uint32_t Proto_Room(const ProtoWriter* writer);
// Appends PKT_END; returns the packet's size.
uint32_t Proto_End(ProtoWriter* writer);

// Field helpers at byte offsets.
inline uint16_t proto_U16(const uint8_t* p, uint32_t off) { return le_Get16(p + off); }
inline int16_t proto_I16(const uint8_t* p, uint32_t off) { return (int16_t)le_Get16(p + off); }
inline uint32_t proto_U32(const uint8_t* p, uint32_t off) { return le_Get32(p + off); }
inline int32_t proto_I32(const uint8_t* p, uint32_t off) { return (int32_t)le_Get32(p + off); }
inline void proto_PutU16(uint8_t* p, uint32_t off, uint32_t v) { le_Put16(p + off, (uint16_t)v); }
inline void proto_PutI16(uint8_t* p, uint32_t off, int32_t v) { le_Put16(p + off, (uint16_t)(int16_t)v); }
inline void proto_PutU32(uint8_t* p, uint32_t off, uint32_t v) { le_Put32(p + off, v); }
inline void proto_PutI32(uint8_t* p, uint32_t off, int32_t v) { le_Put32(p + off, (uint32_t)v); }

// Copies a fixed-width text field of width bytes into out (capacity bytes),
// ending it with a zero inside out whatever the field holds.
void Proto_GetText(const uint8_t* field, uint32_t width, char* out, uint32_t capacity);
// Writes text into a fixed-width field, cut to width - 1 characters and
// zero-padded.
void Proto_PutText(uint8_t* field, uint32_t width, const char* text);
// A file name a peer may make this program open: 1..12 characters of
// letters, digits, '_', '-' and at most one '.', no path.
bool Proto_IsPlainFileName(const char* name);

// Id lists (confirm lists, tag lists): at most PROTO_MAX_IDS ids.
// Proto_AddId returns 0 when the list is full.
int Proto_AddId(uint32_t* ids, uint32_t* count, uint32_t id);
bool Proto_HasId(const uint32_t* ids, uint32_t count, uint32_t id);
// Writes a PKT_ACK_MESSAGES block of the listed ids; returns 0 when it did
// not fit (the ids are then kept by the caller).
int Proto_WriteAcks(ProtoWriter* writer, const uint32_t* ids, uint32_t count);

// Angles on the wire: an i16 carries the 32-bit angle shifted right by 16.
inline int16_t proto_AngleOut(int32_t angle) { return (int16_t)(angle >> 16); }
inline int32_t proto_AngleIn(int16_t value) { return (int32_t)((uint32_t)(int32_t)value << 16); }
// The shortest signed difference of two 25-bit angles.
inline int32_t proto_AngleDiff(int32_t a, int32_t b) {
    return (int32_t)(((uint32_t)a << 7) - ((uint32_t)b << 7)) >> 7;
}
// The blend table: 65536 / k for k = 1..48, 0 outside. Both sides blend a
// report over n ticks with it when 7 < n < 25, else over their interval.
int32_t Proto_BlendFactor(int32_t k);
