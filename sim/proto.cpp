// The game protocol's tables, and the bounded readers and writer of
// packets, blocks and messages.
#include "sim/proto.h"

#include <cstring>

namespace {

// Answers table questions about message types by a linear scan, and walks or fills packet buffers
// that belong to the caller. A walk starts with a Begin call; the Next calls then check a length
// against the bytes left, advance the offset and hand out pointers into the same buffer, so that
// buffer must outlive them. Writing goes from Proto_BeginWrite through Proto_BeginBlock, which
// takes its bytes from Proto_Reserve, to Proto_End. The cursors live in the caller's structs, and
// the tables here are constant.
struct ClientMessageInfo {
    uint16_t type;
    uint16_t length;
    uint16_t budget;
};

// Lengths include the 8-byte header. MSG_CRASHED carries three i32 after
// the header and four reserved bytes after them.
constexpr ClientMessageInfo kClientMessages[] = {
    {MSG_CHAT, 140, 2048},         {MSG_LAUNCH, 44, 2048},      {MSG_HIT, 18, 4},
    {MSG_RELEASE, 14, 2048},       {MSG_STATUS, 22, 2048},      {MSG_SHOT_DOWN, 20, 2048},
    {MSG_EXPLOSION, 16, 2048},     {MSG_TRIGGER, 12, 4},        {MSG_HIT_KEYED, 26, 4},
    {MSG_BOMB_RELEASE, 22, 2048},  {MSG_WINGMAN_ORDER, 10, 2048}, {MSG_SIDE_CHANGE, 10, 2048},
    {MSG_CRASHED, 24, 2048},       {MSG_READY, 12, 2048},       {MSG_SQUADRON, 42, 2048},
    {MSG_REQUEST, 14, 2048},       {MSG_KEEPALIVE, 20, 2048},
};

const ClientMessageInfo* client_Message(uint16_t type) {
    for (const ClientMessageInfo& m : kClientMessages)
        if (m.type == type) return &m;
    return nullptr;
}

struct EventInfo {
    uint16_t type;
    uint16_t min_length;
};

// The fixed part of each event the client reads: the header with its value,
// then the payload fields up to the last one read.
constexpr EventInfo kEvents[] = {
    {EV_OBJECT_DESTROYED, 24}, {EV_EXPLOSION, 24},      {EV_GROUND_IMPACT, 24},  {EV_PLAYER_HIT, 24},
    {EV_PLAYER_STATE, 24},     {EV_IMPACT, 24},         {EV_TEXT, 10},           {EV_LAUNCH, 46},
    {EV_SCORES, 12},           {EV_PLAYER_INFO, 36},    {EV_BLAST, 24},          {EV_MISSILE_BURST, 24},
    {EV_MODEL_CHANGE, 24},     {EV_BOMB_IMPACT, 24},    {EV_FLAK_BURST, 24},     {EV_STATIC_REMOVED, 24},
    {EV_STATIC_ENABLE, 24},    {EV_NEXT_ROUND, 14},     {EV_TEAM_WIN, 24},       {EV_PLAYER_WIN, 24},
    {EV_SQUADRON_NAME, 34},    {EV_SQUADRON_JOINED, 24}, {EV_RESPAWN, 24},       {EV_SERVER_QUIT, 24},
    {EV_SERVER_INFO, 20},
};

constexpr uint32_t kBlendSteps = 48;
struct BlendTable {
    int32_t factor[kBlendSteps + 1];
    constexpr BlendTable() : factor{} {
        // The loop starts at 1, so factor[0] keeps the zero from the initializer and nothing is
        // divided by zero. The division truncates: k = 3 gives 21845, k = 48 gives 1365.
        for (uint32_t k = 1; k <= kBlendSteps; k++) factor[k] = (int32_t)(65536 / k);
    }
};
constexpr BlendTable kBlend;

}  // namespace

uint32_t Proto_ClientMessageLength(uint16_t type) {
    const ClientMessageInfo* m = client_Message(type);
    return m ? m->length : 0;
}

uint16_t Proto_ClientMessageBudget(uint16_t type) {
    const ClientMessageInfo* m = client_Message(type);
    return m ? m->budget : 0;
}

uint32_t Proto_EventMinLength(uint16_t type) {
    for (const EventInfo& e : kEvents)
        if (e.type == type) return e.min_length;
    return 0;
}

void Proto_BeginRead(ProtoReader* reader, const uint8_t* data, uint32_t size) {
    reader->data = data;
    // A null buffer gets size 0, so the first Proto_NextBlock returns PROTO_DONE without touching
    // the pointer.
    reader->size = data ? size : 0;
    reader->offset = 0;
}

int Proto_NextBlock(ProtoReader* reader, uint16_t* kind, const uint8_t** block, uint32_t* length) {
    if (reader->offset >= reader->size) return PROTO_DONE;
    uint32_t left = reader->size - reader->offset;
    const uint8_t* p = reader->data + reader->offset;
    // Two bytes are enough to recognise PKT_END, so the kind is tested before a whole header is
    // asked for. A packet may thus end with the bare two-byte marker.
    if (left < 2) return PROTO_BAD;
    uint16_t k = proto_U16(p, 0);
    if (k == PKT_END) return PROTO_DONE;  // its length field is not part of the walk
    if (left < PKT_HEADER_SIZE) return PROTO_BAD;
    uint32_t n = proto_U16(p, 2);
    // The lower bound makes the offset move on with each block handed out, so a caller's loop
    // ends. With 10 bytes left, a length of 12 is bad; the offset then stays put and a repeated
    // call gives PROTO_BAD again.
    if (n < PKT_HEADER_SIZE || n > left) return PROTO_BAD;
    reader->offset += n;
    *kind = k;
    *block = p;
    *length = n;
    return PROTO_BLOCK;
}

void Proto_BeginMessages(ProtoMessageReader* reader, const uint8_t* data, uint32_t size, uint32_t count) {
    reader->data = data;
    reader->size = data ? size : 0;
    reader->offset = 0;
    reader->left = count;
}

int Proto_NextMessage(ProtoMessageReader* reader, uint16_t* type, const uint8_t** message, uint32_t* length) {
    if (reader->left == 0 || reader->offset >= reader->size) return PROTO_DONE;
    uint32_t left = reader->size - reader->offset;
    // Four bytes suffice to read type and length. The test of n below then demands the full 8-byte
    // message header, and n <= left proves that it is there.
    if (left < PKT_HEADER_SIZE) return PROTO_BAD;
    const uint8_t* p = reader->data + reader->offset;
    uint32_t n = proto_U16(p, 2);
    if (n < MSG_HEADER_SIZE || n > left) return PROTO_BAD;
    reader->offset += n;
    reader->left--;
    *type = proto_U16(p, 0);
    *message = p;
    *length = n;
    return PROTO_BLOCK;
}

void Proto_BeginWrite(ProtoWriter* writer, uint8_t* data, uint32_t capacity) {
    writer->data = data;
    writer->capacity = data ? capacity : 0;
    writer->size = 0;
    writer->refused = 0;
}

uint32_t Proto_Room(const ProtoWriter* writer) {
    // The sum is 64-bit so that it cannot wrap. With capacity 16384 and size 16000, used is 16004
    // and 380 bytes are free.
    uint64_t used = (uint64_t)writer->size + PKT_END_SIZE;
    return used < writer->capacity ? (uint32_t)(writer->capacity - used) : 0;
}

uint8_t* Proto_Reserve(ProtoWriter* writer, uint32_t length) {
    // The null test matters for length 0, which would otherwise pass the room test of a writer
    // without a buffer.
    if (!writer->data || length > Proto_Room(writer)) {
        writer->refused++;
        return nullptr;
    }
    uint8_t* p = writer->data + writer->size;
    std::memset(p, 0, length);
    writer->size += length;
    return p;
}

// Returns the start of the block: field offsets count from its header.
uint8_t* Proto_BeginBlock(ProtoWriter* writer, uint16_t kind, uint32_t length) {
    // The length field holds 16 bits: 0x10004 would be stored as 4 and the reader would lose its
    // place.
    if (length < PKT_HEADER_SIZE || length > 0xFFFF) {
        writer->refused++;
        return nullptr;
    }
    uint8_t* p = Proto_Reserve(writer, length);
    if (!p) return nullptr;
    proto_PutU16(p, 0, kind);
    proto_PutU16(p, 2, length);
    return p;
}

uint32_t Proto_End(ProtoWriter* writer) {
    // The capacity is compared with PKT_END_SIZE first, because the subtraction is unsigned and
    // would wrap for a smaller buffer. A return of 0 means that no packet was closed.
    if (!writer->data || writer->capacity < PKT_END_SIZE || writer->size > writer->capacity - PKT_END_SIZE)
        return 0;
    uint8_t* p = writer->data + writer->size;
    proto_PutU16(p, 0, PKT_END);
    proto_PutU16(p, 2, 0);
    writer->size += PKT_END_SIZE;
    return writer->size;
}

void Proto_GetText(const uint8_t* field, uint32_t width, char* out, uint32_t capacity) {
    if (capacity == 0) return;
    uint32_t n = 0;
    // The width is tested before field[n] is read, since a full field has no zero. With width 22
    // and capacity 8, at most 7 characters are copied.
    while (n < width && n + 1 < capacity && field[n] != 0) {
        out[n] = (char)field[n];
        n++;
    }
    out[n] = 0;
}

void Proto_PutText(uint8_t* field, uint32_t width, const char* text) {
    if (width == 0) return;
    uint32_t n = 0;
    if (text)
        while (n + 1 < width && text[n] != 0) {
            field[n] = (uint8_t)text[n];
            n++;
        }
    // n is at most width - 1 here, so at least one zero is written. A null text clears the whole
    // field.
    std::memset(field + n, 0, width - n);
}

bool Proto_IsPlainFileName(const char* name) {
    if (!name || name[0] == 0 || name[0] == '.') return false;
    uint32_t dots = 0, n = 0;
    for (; name[n] != 0; n++) {
        // This refuses a 13th character and also bounds the read of an overlong name. MISSION1.DAT
        // has exactly 12 and passes.
        if (n >= 12) return false;
        char c = name[n];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (c == '.') {
            ok = true;
            dots++;
        }
        if (!ok || dots > 1) return false;
    }
    return true;
}

int Proto_AddId(uint32_t* ids, uint32_t* count, uint32_t id) {
    if (*count >= PROTO_MAX_IDS) return 0;
    ids[(*count)++] = id;
    return 1;
}

bool Proto_HasId(const uint32_t* ids, uint32_t count, uint32_t id) {
    if (count > PROTO_MAX_IDS) count = PROTO_MAX_IDS;
    for (uint32_t i = 0; i < count; i++)
        if (ids[i] == id) return true;
    return false;
}

int Proto_WriteAcks(ProtoWriter* writer, const uint32_t* ids, uint32_t count) {
    // The cut bounds the block at 8 + 4 * 128 = 520 bytes. An empty list still writes a block,
    // with count 0.
    if (count > PROTO_MAX_IDS) count = PROTO_MAX_IDS;
    uint8_t* p = Proto_BeginBlock(writer, PKT_ACK_MESSAGES, PKT_ACK_MESSAGES_HEADER_SIZE + 4 * count);
    if (!p) return 0;
    proto_PutU32(p, 4, count);
    for (uint32_t i = 0; i < count; i++) proto_PutU32(p, PKT_ACK_MESSAGES_HEADER_SIZE + 4 * i, ids[i]);
    return 1;
}

int32_t Proto_BlendFactor(int32_t k) {
    // The test is made on the signed value, so a negative k is caught before it becomes an index.
    if (k < 1 || k > (int32_t)kBlendSteps) return 0;
    return kBlend.factor[k];
}
