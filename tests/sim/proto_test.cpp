// The game protocol's readers and writer: hostile and broken packets stop
// the walk cleanly, the writer never overruns its buffer, texts and file
// names from a peer are made safe, and the byte layouts are exact.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "sim/proto.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What one walk over a packet produced: the two vectors grow together, so index i in both
// describes the same block, and they hold the blocks handed out before the stop.
struct Walk {
    std::vector<uint16_t> kinds;
    std::vector<uint32_t> lengths;
    int end;  // the result that stopped the walk
};

Walk walk_blocks(const Bytes& packet) {
    ProtoReader r;
    Proto_BeginRead(&r, packet.data(), (uint32_t)packet.size());
    // Value-initialised, so end holds 0 rather than garbage when the loop below runs out of tries.
    Walk w{};
    // The bound turns a reader that stops advancing, say on a length field of 0, into a test
    // failure instead of a hang.
    for (int guard = 0; guard < 64; guard++) {
        uint16_t kind = 0;
        const uint8_t* block = nullptr;
        uint32_t length = 0;
        int res = Proto_NextBlock(&r, &kind, &block, &length);
        if (res != PROTO_BLOCK) {
            w.end = res;
            // Asked again, the reader gives the same answer.
            EXPECT_EQ(Proto_NextBlock(&r, &kind, &block, &length), res);
            return w;
        }
        // The block pointer must point into the packet itself, and the whole block, header
        // included, must lie within it. A length that reaches past the packet would let a caller
        // read foreign memory.
        EXPECT_GE(block, packet.data());
        EXPECT_LE(block + length, packet.data() + packet.size());
        w.kinds.push_back(kind);
        w.lengths.push_back(length);
    }
    ADD_FAILURE() << "the walk never ends";
    return w;
}

// A block of the given kind and length field, with length bytes in all.
Bytes block(uint16_t kind, uint16_t length, uint32_t bytes = 0) {
    // With bytes left at 0 the block is as long as its length field says. A different value makes
    // the field lie: block(3, 52, 20) is 20 bytes that claim to be 52, and block(7, 0, 16) is 16
    // bytes that claim to be none.
    Bytes b(bytes ? bytes : length, 0);
    // The two 16-bit header fields need 4 bytes, so a shorter request is grown before they are
    // written.
    if (b.size() < 4) b.resize(4);
    proto_PutU16(b.data(), 0, kind);
    proto_PutU16(b.data(), 2, length);
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The end marker as Proto_End writes it: kind 0xFFFF, then a length field of 0.
const Bytes kEnd = {0xFF, 0xFF, 0x00, 0x00};

// A walk is PROTO_DONE at the end marker or when the data runs out exactly between two blocks. It
// is PROTO_BAD when a length is below the 4-byte header, a block reaches past the packet, or 1 to
// 3 bytes of a header are left over. The end kind has to be recognised before its length field is
// needed: the two bytes FF FF are a clean end, while 03 00 is a cut header. Blocks before the
// broken one are still handed out.
TEST(ProtoReadTest, BrokenPacketsStopCleanly) {
    struct Row {
        const char* what;
        Bytes packet;
        std::vector<uint16_t> kinds;  // the blocks handed out first
        int end;
    } rows[] = {
        {"an empty packet", {}, {}, PROTO_DONE},
        {"only the end", kEnd, {}, PROTO_DONE},
        {"the end's length is not read", {0xFF, 0xFF, 0x34, 0x12}, {}, PROTO_DONE},
        {"the end without its length field", {0xFF, 0xFF}, {}, PROTO_DONE},
        {"length 0", cat({block(7, 0, 16), kEnd}), {}, PROTO_BAD},
        {"length 1", cat({block(7, 1, 16), kEnd}), {}, PROTO_BAD},
        {"length 2", cat({block(7, 2, 16), kEnd}), {}, PROTO_BAD},
        {"length 3", cat({block(7, 3, 16), kEnd}), {}, PROTO_BAD},
        {"a length past the end", block(3, 52, 20), {}, PROTO_BAD},
        {"a length one past the end", block(3, 53, 52), {}, PROTO_BAD},
        {"the last block fills the packet exactly", block(3, 52), {3}, PROTO_DONE},
        {"a missing end after blocks", cat({block(7, 16), block(0x2001, 6)}), {7, 0x2001}, PROTO_DONE},
        {"a good block, then a broken one", cat({block(7, 16), block(6, 0, 8), kEnd}), {7}, PROTO_BAD},
        {"a header cut to 1 byte", cat({block(7, 16), Bytes{0x03}}), {7}, PROTO_BAD},
        {"a header cut to 2 bytes", cat({block(7, 16), Bytes{0x03, 0x00}}), {7}, PROTO_BAD},
        {"a header cut to 3 bytes", cat({block(7, 16), Bytes{0x03, 0x00, 0x34}}), {7}, PROTO_BAD},
        {"nothing after the end is read", cat({block(7, 16), kEnd, block(3, 0, 9)}), {7}, PROTO_DONE},
        {"a block of only its header", cat({block(0x1234, 4), kEnd}), {0x1234}, PROTO_DONE},
    };
    for (const Row& r : rows) {
        Walk w = walk_blocks(r.packet);
        EXPECT_EQ(w.kinds, r.kinds) << r.what;
        EXPECT_EQ(w.end, r.end) << r.what;
    }
    ProtoReader none;
    Proto_BeginRead(&none, nullptr, 100);  // no data: nothing to read, whatever the size says
    uint16_t k;
    const uint8_t* b;
    uint32_t n;
    EXPECT_EQ(Proto_NextBlock(&none, &k, &b, &n), PROTO_DONE);
}

// Builds a packet of four blocks with the writer and walks it with the reader, so the two sides
// must agree on kinds, lengths and positions.
TEST(ProtoReadTest, AClientPacketWalksBlockByBlockInOrder) {
    uint8_t buf[256];
    ProtoWriter w;
    Proto_BeginWrite(&w, buf, sizeof buf);
    // The writer fills in kind and length, and the caller gets the start of the block, not of its
    // body. Field offsets therefore count from the header, and the first one is 4.
    uint8_t* state = Proto_BeginBlock(&w, PKT_PLAYER_STATE, PKT_PLAYER_STATE_SIZE);
    ASSERT_NE(state, nullptr);
    proto_PutU16(state, 22, 5);
    uint8_t* ack = Proto_BeginBlock(&w, PKT_ACK_OBJECTS, PKT_ACK_OBJECTS_SIZE);
    proto_PutU16(ack, 4, 0xFFFF);
    // The length comes from the message table and includes the header: 18 bytes for MSG_HIT.
    uint8_t* hit = Proto_BeginBlock(&w, MSG_HIT, (uint16_t)Proto_ClientMessageLength(MSG_HIT));
    proto_PutU32(hit, 4, 41);
    const uint32_t ids[] = {7, 9};
    // An acknowledgement block takes 8 bytes of header and count plus 4 for each id, so two ids
    // make 16.
    ASSERT_EQ(Proto_WriteAcks(&w, ids, 2), 1);
    uint32_t size = Proto_End(&w);
    EXPECT_EQ(size, 52u + 6 + 18 + 16 + 4);

    ProtoReader r;
    Proto_BeginRead(&r, buf, size);
    // Each offset is the sum of the lengths before it: 0, then 52, then 52 + 6 = 58, then 58 + 18
    // = 76. Blocks follow each other without padding.
    struct Want {
        uint16_t kind;
        uint32_t length;
        uint32_t offset;
    } wants[] = {{PKT_PLAYER_STATE, 52, 0}, {PKT_ACK_OBJECTS, 6, 52}, {MSG_HIT, 18, 58}, {PKT_ACK_MESSAGES, 16, 76}};
    for (const Want& want : wants) {
        uint16_t kind = 0;
        const uint8_t* b = nullptr;
        uint32_t length = 0;
        // A fatal assert, because kind, length and pointer mean nothing unless a block was handed
        // out.
        ASSERT_EQ(Proto_NextBlock(&r, &kind, &b, &length), PROTO_BLOCK);
        EXPECT_EQ(kind, want.kind);
        EXPECT_EQ(length, want.length);
        EXPECT_EQ(b, buf + want.offset);
    }
    uint16_t kind;
    const uint8_t* b;
    uint32_t length;
    // The fifth call meets the end marker at offset 76 + 16 = 92.
    EXPECT_EQ(Proto_NextBlock(&r, &kind, &b, &length), PROTO_DONE);
    EXPECT_EQ(proto_U16(buf, 22), 5);
    EXPECT_EQ(proto_U32(buf, 58 + 4), 41u);
}

// Events after a PKT_EVENTS header: a message with its length field.
Bytes event(uint16_t type, uint16_t length, uint32_t bytes = 0) { return block(type, length, bytes); }

// The walk over messages ends at the count or at the end of the data, whichever comes first, and
// no end marker is involved. A count of 40000 over a single 12-byte message gives that message and
// then PROTO_DONE. A length below the 8-byte message header, a length past the data, or a header
// cut short while the count still expects a message gives PROTO_BAD.
TEST(ProtoReadTest, MessagesInsideABlockAreBoundedByTheBlockAndTheCount) {
    struct Row {
        const char* what;
        Bytes events;
        uint32_t count;
        std::vector<uint16_t> types;
        int end;
    } rows[] = {
        {"all of them", cat({event(EV_TEXT, 12), event(EV_SCORES, 16)}), 2, {EV_TEXT, EV_SCORES}, PROTO_DONE},
        {"the count stops early", cat({event(EV_TEXT, 12), event(EV_SCORES, 16)}), 1, {EV_TEXT}, PROTO_DONE},
        {"a count beyond the block", cat({event(EV_TEXT, 12)}), 40000, {EV_TEXT}, PROTO_DONE},
        {"a count of 0", cat({event(EV_TEXT, 12)}), 0, {}, PROTO_DONE},
        {"length 0", cat({event(EV_TEXT, 0, 12)}), 1, {}, PROTO_BAD},
        {"length below the header", cat({event(EV_TEXT, 7, 12)}), 1, {}, PROTO_BAD},
        {"a length past the block", cat({event(EV_RESPAWN, 24, 12)}), 1, {}, PROTO_BAD},
        {"a second one past the block", cat({event(EV_TEXT, 12), event(EV_RESPAWN, 24, 20)}), 2, {EV_TEXT}, PROTO_BAD},
        {"a header cut short", cat({event(EV_TEXT, 12), Bytes{0x09, 0x00, 0x0C}}), 2, {EV_TEXT}, PROTO_BAD},
        {"exactly the header", cat({event(EV_SERVER_QUIT, 8)}), 1, {EV_SERVER_QUIT}, PROTO_DONE},
    };
    for (const Row& r : rows) {
        const Bytes& data = r.events;
        ProtoMessageReader m;
        Proto_BeginMessages(&m, data.data(), (uint32_t)data.size(), r.count);
        std::vector<uint16_t> types;
        // Starts as PROTO_BLOCK so the loop is entered. If the 16 tries run out it still holds
        // that value, which no row expects, so an endless walk fails the comparison with r.end.
        int res = PROTO_BLOCK;
        for (int guard = 0; guard < 16 && res == PROTO_BLOCK; guard++) {
            uint16_t type = 0;
            const uint8_t* msg = nullptr;
            uint32_t length = 0;
            res = Proto_NextMessage(&m, &type, &msg, &length);
            if (res != PROTO_BLOCK) break;
            // Code that handles a message can read its header without a check of its own, because
            // a shorter one is not handed out.
            EXPECT_GE(length, MSG_HEADER_SIZE) << r.what;
            EXPECT_LE(msg + length, data.data() + data.size()) << r.what;
            types.push_back(type);
        }
        EXPECT_EQ(types, r.types) << r.what;
        EXPECT_EQ(res, r.end) << r.what;
    }
}

// The writer holds back 4 bytes for the end marker, so a block fits only if the size so far, its
// length and 4 stay within the capacity. With 64 bytes two blocks of 30 fit, as 30 + 30 + 4 = 64;
// with 63 the second is refused. A refusal leaves the writer usable: at capacity 40 a block of 40
// is turned down, but one of 36 then fits exactly.
TEST(ProtoWriteTest, TheWriterNeverOverrunsAndAlwaysHasRoomForTheEnd) {
    struct Row {
        const char* what;
        uint32_t capacity;
        std::vector<uint32_t> blocks;  // lengths asked for, in order
        std::vector<bool> fits;
    } rows[] = {
        {"filled to the byte", 64, {30, 30, 1}, {true, true, false}},
        {"one byte short", 63, {30, 30}, {true, false}},
        {"a refused block leaves room for a smaller one", 40, {40, 36, 4}, {false, true, false}},
        {"room for the end only", 4, {4}, {false}},
        {"not even room for the end", 3, {4}, {false}},
        {"a full-size packet", PROTO_MAX_PACKET, {16380, 4}, {true, false}},
    };
    for (const Row& r : rows) {
        // The 32 extra bytes catch writes past the capacity, and the 0xAA fill also shows whether
        // the writer zeroes what it hands out.
        std::vector<uint8_t> buf(r.capacity + 32, 0xAA);
        ProtoWriter w;
        Proto_BeginWrite(&w, buf.data(), r.capacity);
        // The test's own tally of refusals and bytes, compared below with what the writer reports.
        uint32_t refused = 0, used = 0;
        for (size_t i = 0; i < r.blocks.size(); i++) {
            uint8_t* p = Proto_BeginBlock(&w, 0x1001, r.blocks[i]);
            // The cast gives a plain bool, since vector<bool> may hand out a proxy object instead.
            EXPECT_EQ(p != nullptr, (bool)r.fits[i]) << r.what << ", block " << i;
            if (!p) {
                refused++;
                continue;
            }
            EXPECT_EQ(p, buf.data() + used) << r.what;
            EXPECT_EQ(proto_U16(p, 2), r.blocks[i]) << r.what;
            // Starts after the 4 header bytes. Callers may leave reserved fields unset because the
            // body comes zeroed, whatever the buffer held before.
            for (uint32_t k = 4; k < r.blocks[i]; k++) ASSERT_EQ(p[k], 0) << r.what << ": not zeroed";
            used += r.blocks[i];
            // w.size counts the blocks without the end marker, so the marker must still fit after
            // every accepted block.
            EXPECT_LE(w.size + PKT_END_SIZE, std::max<uint32_t>(r.capacity, PKT_END_SIZE)) << r.what;
        }
        EXPECT_EQ(w.refused, refused) << r.what;
        uint32_t size = Proto_End(&w);
        // With no room even for the marker there is no packet at all, and Proto_End reports size
        // 0. A capacity of exactly 4 still gives a valid packet made of the marker alone.
        if (r.capacity < PKT_END_SIZE) {
            EXPECT_EQ(size, 0u) << r.what;
        } else {
            EXPECT_EQ(size, used + PKT_END_SIZE) << r.what;
            EXPECT_LE(size, r.capacity) << r.what;
            EXPECT_EQ(proto_U16(buf.data(), size - 4), PKT_END) << r.what;
            EXPECT_EQ(proto_U16(buf.data(), size - 2), 0) << r.what;
        }
        for (size_t k = std::max<uint32_t>(size, r.capacity); k < buf.size(); k++)
            ASSERT_EQ(buf[k], 0xAA) << r.what << ": written past the capacity at " << k;
        // What the writer built, the reader walks without complaint.
        if (size) {
            EXPECT_EQ(walk_blocks(Bytes(buf.begin(), buf.begin() + size)).end, PROTO_DONE) << r.what;
        }
    }
}

// A block length must cover its own 4-byte header and fit the 16-bit length field, so 4 to 0xFFFF
// is the usable range. The buffer is 0x20000 bytes, large enough that 0x10000 cannot be refused
// for lack of room; stored in the field, it would be cut to 0.
TEST(ProtoWriteTest, BlockLengthsThatCannotBeWrittenAreRefused) {
    uint8_t buf[0x20000];
    ProtoWriter w;
    Proto_BeginWrite(&w, buf, sizeof buf);
    for (uint32_t length : {0u, 3u, 0x10000u, 0xFFFFFFFFu}) EXPECT_EQ(Proto_BeginBlock(&w, 2, length), nullptr) << length;
    // Refused blocks take no space but are counted.
    EXPECT_EQ(w.size, 0u);
    EXPECT_EQ(w.refused, 4u);
    // Adding the 4 bytes of the end marker to this size in 32 bits would wrap round to 3 and seem
    // to fit, so the room check has to hold without that overflow.
    EXPECT_EQ(Proto_Reserve(&w, 0xFFFFFFFFu), nullptr);
    EXPECT_NE(Proto_BeginBlock(&w, 2, 0xFFFF), nullptr);
    // Proto_Room already leaves out the end marker: 131072 - 65535 - 4 = 65533 bytes.
    EXPECT_EQ(Proto_Room(&w), (uint32_t)sizeof buf - 0xFFFF - 4);
    ProtoWriter none;
    // A null buffer counts as having no room whatever size is given, so even a reservation of 0
    // bytes yields null.
    Proto_BeginWrite(&none, nullptr, 100);
    EXPECT_EQ(Proto_Reserve(&none, 0), nullptr);
    EXPECT_EQ(Proto_End(&none), 0u);
}

// Reading a text stops at the first zero, at the end of the field or when the buffer is full, and
// the result is terminated in each case. The capacity includes the terminator: 22 letters into 8
// bytes leave 7, and a buffer of one byte holds just the zero. Writing a text fills the whole
// field and keeps its last byte zero.
TEST(ProtoTextTest, TextsFromFieldsAlwaysEndInsideTheirBuffer) {
    struct Row {
        const char* what;
        // Rows with zeros inside give the length explicitly, since a string built from a bare
        // literal would stop at the first zero.
        std::string field;  // bytes of the field, exactly
        uint32_t capacity;
        std::string out;
    } rows[] = {
        {"no terminator in the field", std::string(22, 'N'), 64, std::string(22, 'N')},
        {"cut to the buffer", std::string(22, 'N'), 8, std::string(7, 'N')},
        {"a terminator inside", std::string("ACE\0GARBAGE", 11), 64, "ACE"},
        {"an empty field", std::string(16, '\0'), 64, ""},
        {"a buffer of one byte", "HELLO", 1, ""},
    };
    for (const Row& r : rows) {
        std::vector<char> out(r.capacity + 8, '#');
        Proto_GetText((const uint8_t*)r.field.data(), (uint32_t)r.field.size(), out.data(), r.capacity);
        // Builds the string up to the first zero, so a missing terminator would show up as
        // trailing # characters.
        EXPECT_EQ(std::string(out.data()), r.out) << r.what;
        for (size_t k = r.capacity; k < out.size(); k++) ASSERT_EQ(out[k], '#') << r.what << ": written past the buffer";
    }

    // The width includes the closing zero: WOLFPACKS in a field of 6 becomes WOLFP and a zero. A
    // null text gives a field of zeros.
    struct PutRow {
        const char* what;
        const char* text;
        uint32_t width;
        std::string field;
    } puts[] = {
        {"padded with zeros", "RED", 8, std::string("RED\0\0\0\0\0", 8)},
        {"cut to leave the zero", "WOLFPACKS", 6, std::string("WOLFP\0", 6)},
        {"exactly width - 1", "ABCDE", 6, std::string("ABCDE\0", 6)},
        {"no text", nullptr, 4, std::string(4, '\0')},
    };
    for (const PutRow& r : puts) {
        // Filled with 0xAA so that the zero padding must really be written, and 4 bytes longer to
        // catch a write past the field.
        std::vector<uint8_t> f(r.width + 4, 0xAA);
        Proto_PutText(f.data(), r.width, r.text);
        // Compares the full width, zeros included, not just the text before the first one.
        EXPECT_EQ(std::string((const char*)f.data(), r.width), r.field) << r.what;
        for (size_t k = r.width; k < f.size(); k++) ASSERT_EQ(f[k], 0xAA) << r.what << ": written past the field";
    }
}

TEST(ProtoTextTest, OnlyPlainFileNamesAreAccepted) {
    struct Row {
        const char* name;
        bool plain;
    } rows[] = {
        {"ref01.ref", true},      {"C1M1.ORF", true},      {"a", true},           {"ABCDEFGH.IJK", true},
        {"DM01-b_2.REF", true},   {"NOEXT", true},         {"ABCDEFGHIJKL", true},
        {"", false},              {".", false},            {"..", false},         {"../x", false},
        {"a/b", false},           {"/etc", false},         {"C:\\x", false},      {"a\\b", false},
        {"ABCDEFGHI.JKL", false}, {"ABCDEFGHIJKLM", false}, {"a..b", false},      {".hidden", false},
        {"a.b.c", false},         {"a b", false},          {"a:b", false},        {"x\x7f", false},
        {"\xe9t\xe9", false},     {"*.orf", false},
    };
    for (const Row& r : rows) EXPECT_EQ(Proto_IsPlainFileName(r.name), r.plain) << '"' << r.name << '"';
    EXPECT_FALSE(Proto_IsPlainFileName(nullptr));
}

// Pins down the byte order and offsets of the block. The values are chosen so that swapped bytes,
// a lost sign or a shifted field change the result; 0x00123456, for one, must appear as 56 34 12
// 00.
TEST(ProtoLayoutTest, APlayerStateBlockHasItsExactBytes) {
    uint8_t buf[64];
    ProtoWriter w;
    Proto_BeginWrite(&w, buf, sizeof buf);
    uint8_t* p = Proto_BeginBlock(&w, PKT_PLAYER_STATE, PKT_PLAYER_STATE_SIZE);
    ASSERT_NE(p, nullptr);
    proto_PutI32(p, 4, 0x00123456);
    proto_PutI32(p, 8, -2);
    proto_PutI32(p, 12, 0x7FFF0001);
    // Angles travel as the upper 16 bits of a 32-bit value: 0x01230000 is sent as 0x0123 and
    // -0x10000 as -1. The lower 16 bits are lost on the way.
    proto_PutI16(p, 16, proto_AngleOut(0x01230000));
    proto_PutI16(p, 18, proto_AngleOut(-0x10000));
    proto_PutI16(p, 20, -32768);
    proto_PutU16(p, 22, 15);
    // Bytes 25, 26 and 29 are not set here, yet the expected bytes have them as zero; that relies
    // on the writer having cleared the block.
    p[24] = 1;
    p[27] = 2;
    p[28] = 0x21;
    // Offset 30 is not a multiple of 4, so this field has to go through the byte helpers rather
    // than a cast to a 32-bit pointer.
    proto_PutU32(p, 30, 0xA1B2C3D4);
    proto_PutU32(p, 34, 0x00000101);
    proto_PutU32(p, 38, 0x80000000);
    proto_PutU32(p, 42, 0xDEADBEEF);
    proto_PutI16(p, 46, 100);
    proto_PutI16(p, 48, -1);
    proto_PutI16(p, 50, 0x1234);
    EXPECT_EQ(Proto_End(&w), 56u);
    const uint8_t want[56] = {
        0x03, 0x00, 0x34, 0x00,                          // kind 3, length 52
        0x56, 0x34, 0x12, 0x00,                          // x
        0xFE, 0xFF, 0xFF, 0xFF,                          // y
        0x01, 0x00, 0xFF, 0x7F,                          // z
        0x23, 0x01, 0xFF, 0xFF, 0x00, 0x80,              // yaw, pitch, roll
        0x0F, 0x00,                                      // slot
        0x01, 0x00, 0x00, 0x02, 0x21, 0x00,              // engine, reserved, lock, state, reserved
        0xD4, 0xC3, 0xB2, 0xA1,                          // client frame (offset 30, unaligned)
        0x01, 0x01, 0x00, 0x00,                          // target id
        0x00, 0x00, 0x00, 0x80,                          // engine glow
        0xEF, 0xBE, 0xAD, 0xDE,                          // session id
        0x64, 0x00, 0xFF, 0xFF, 0x34, 0x12,              // camera
        0xFF, 0xFF, 0x00, 0x00,                          // the end
    };
    EXPECT_EQ(Bytes(buf, buf + 56), Bytes(want, want + 56));
    // Read back through the same helpers, the signed fields keep their sign.
    EXPECT_EQ(proto_I32(p, 8), -2);
    // The way back shifts up by 16 bits: -1 becomes -0x10000 again, provided the 16-bit value was
    // read as signed.
    EXPECT_EQ(proto_AngleIn(proto_I16(p, 18)), -0x10000);
    EXPECT_EQ(proto_I16(p, 20), -32768);
    EXPECT_EQ(proto_U32(p, 30), 0xA1B2C3D4u);
}

// The block holds kind and length, a 32-bit count at offset 4 and the ids from offset 8. Three ids
// make 8 + 12 = 20 bytes, the 0x14 in the length field, and the end marker brings the packet to
// 24.
TEST(ProtoLayoutTest, AcknowledgementsAreWrittenExactlyAndCappedAt128) {
    uint8_t buf[64];
    ProtoWriter w;
    Proto_BeginWrite(&w, buf, sizeof buf);
    const uint32_t ids[] = {1, 0x12345677, 0xFFFFFFFF};
    ASSERT_EQ(Proto_WriteAcks(&w, ids, 3), 1);
    ASSERT_EQ(Proto_End(&w), 24u);
    const uint8_t want[24] = {0x02, 0x20, 0x14, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                              0x77, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_EQ(Bytes(buf, buf + 24), Bytes(want, want + 24));

    std::vector<uint32_t> many(200);
    // Distinct values, so the check on the last id written tells which of the 200 were kept.
    for (uint32_t i = 0; i < many.size(); i++) many[i] = 2 * i + 1;
    std::vector<uint8_t> big(4096);
    Proto_BeginWrite(&w, big.data(), (uint32_t)big.size());
    // Returns 1 although just the first 128 of the 200 ids go out; success does not mean the whole
    // list was sent, and a caller has to allow for the cap.
    ASSERT_EQ(Proto_WriteAcks(&w, many.data(), (uint32_t)many.size()), 1);
    // 8 + 4 * 128 = 520 bytes, with the last id at offset 8 + 4 * 127 = 516.
    EXPECT_EQ(proto_U16(big.data(), 2), 8u + 4 * PROTO_MAX_IDS);
    EXPECT_EQ(proto_U32(big.data(), 4), PROTO_MAX_IDS);
    EXPECT_EQ(proto_U32(big.data(), 8 + 4 * 127), many[127]);

    // Not enough room: nothing is written and the caller keeps its ids.
    Proto_BeginWrite(&w, buf, 8 + 4 * 3 + 4 - 1);
    EXPECT_EQ(Proto_WriteAcks(&w, ids, 3), 0);
    EXPECT_EQ(w.size, 0u);
}

TEST(ProtoIdsTest, AnIdListHoldsAtMost128) {
    // Eight spare entries, so an id added past the limit would land inside this array.
    uint32_t ids[PROTO_MAX_IDS + 8];
    uint32_t count = 0;
    for (uint32_t i = 0; i < PROTO_MAX_IDS; i++) ASSERT_EQ(Proto_AddId(ids, &count, 2 * i + 1), 1);
    // A full list refuses the id with 0 and leaves the count as it was, so the lookup of 999999
    // below must fail.
    EXPECT_EQ(Proto_AddId(ids, &count, 999999), 0);
    EXPECT_EQ(count, PROTO_MAX_IDS);
    EXPECT_TRUE(Proto_HasId(ids, count, 1));
    EXPECT_TRUE(Proto_HasId(ids, count, 2 * 127 + 1));
    EXPECT_FALSE(Proto_HasId(ids, count, 999999));
    EXPECT_FALSE(Proto_HasId(ids, count, 2));
    // The count bounds the search: ids[0] is 1, but with a count of 0 it is not looked at.
    EXPECT_FALSE(Proto_HasId(ids, 0, 1));
}

// Lengths include the 8-byte message header. A type that is not a client message gets 0 for both
// length and budget, and 0 cannot be mistaken for a real length, as the shortest in the table is
// 10.
TEST(ProtoTablesTest, MessageLengthsAndBudgets) {
    struct Row {
        uint16_t type;
        uint32_t length;
        uint16_t budget;
    } rows[] = {
        {MSG_CHAT, 140, 2048},       {MSG_LAUNCH, 44, 2048},        {MSG_HIT, 18, 4},
        {MSG_RELEASE, 14, 2048},     {MSG_STATUS, 22, 2048},        {MSG_SHOT_DOWN, 20, 2048},
        {MSG_EXPLOSION, 16, 2048},   {MSG_TRIGGER, 12, 4},          {MSG_HIT_KEYED, 26, 4},
        {MSG_BOMB_RELEASE, 22, 2048}, {MSG_WINGMAN_ORDER, 10, 2048}, {MSG_SIDE_CHANGE, 10, 2048},
        {MSG_CRASHED, 24, 2048},     {MSG_READY, 12, 2048},         {MSG_SQUADRON, 42, 2048},
        {MSG_REQUEST, 14, 2048},     {MSG_KEEPALIVE, 20, 2048},
        {0, 0, 0},                   {2, 0, 0},                     {0x1000, 0, 0},
        {0x1011, 0, 0},              {PKT_END, 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Proto_ClientMessageLength(r.type), r.length) << std::hex << r.type;
        EXPECT_EQ(Proto_ClientMessageBudget(r.type), r.budget) << std::hex << r.type;
    }
    // Every message the client sends has room for the chat text or its
    // fields after the header.
    EXPECT_EQ(Proto_ClientMessageLength(MSG_CHAT), MSG_HEADER_SIZE + 4 + MSG_CHAT_TEXT_SIZE);
    // The two squadron fields fill the message exactly: 8 + 22 + 12 = 42 bytes.
    EXPECT_EQ(Proto_ClientMessageLength(MSG_SQUADRON), MSG_HEADER_SIZE + SQUADRON_NAME_SIZE + SQUADRON_PASSWORD_SIZE);
}

// These are the least lengths an event needs for its fixed fields, header included, with 0 for an
// unknown type. The message walk does not enforce them: the walk test above is handed an
// EV_SERVER_QUIT of 8 bytes, while this table asks for 24. Code that reads the fields has to
// compare the length with this table first.
TEST(ProtoTablesTest, EventsHaveTheirFixedLengthsAndUnknownTypesNone) {
    struct Row {
        uint16_t type;
        uint32_t length;
    } rows[] = {
        {EV_OBJECT_DESTROYED, 24}, {EV_EXPLOSION, 24},     {EV_GROUND_IMPACT, 24}, {EV_PLAYER_HIT, 24},
        {EV_PLAYER_STATE, 24},     {EV_IMPACT, 24},        {EV_TEXT, 10},          {EV_LAUNCH, 46},
        {EV_SCORES, 12},           {EV_PLAYER_INFO, 36},   {EV_BLAST, 24},         {EV_MISSILE_BURST, 24},
        {EV_MODEL_CHANGE, 24},     {EV_BOMB_IMPACT, 24},   {EV_FLAK_BURST, 24},    {EV_STATIC_REMOVED, 24},
        {EV_STATIC_ENABLE, 24},    {EV_NEXT_ROUND, 14},    {EV_TEAM_WIN, 24},      {EV_PLAYER_WIN, 24},
        {EV_SQUADRON_NAME, 34},    {EV_SQUADRON_JOINED, 24}, {EV_RESPAWN, 24},     {EV_SERVER_QUIT, 24},
        {EV_SERVER_INFO, 20},
        // not used
        {0, 0}, {4, 0}, {5, 0}, {0x14, 0}, {0x19, 0}, {0x1A, 0}, {0x1C, 0}, {0x20, 0}, {0xFFFF, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(Proto_EventMinLength(r.type), r.length) << std::hex << r.type;
    // The fixed fields of the events with records inside.
    EXPECT_EQ(Proto_EventMinLength(EV_PLAYER_INFO), 10 + PKT_ROSTER_SIZE);
    // 12 bytes come before the name, and 12 + 22 gives the 34 in the table.
    EXPECT_EQ(Proto_EventMinLength(EV_SQUADRON_NAME), 12 + SQUADRON_NAME_SIZE);
}

// The factor is 65536 / k, rounded down, for k from 1 to 48: 65536 / 24 = 2730.67 becomes 2730.
// Anything outside that range gives 0, which also covers the division by zero and negative values.
TEST(ProtoTablesTest, BlendFactors) {
    struct Row {
        int32_t k, factor;
    } rows[] = {{1, 65536}, {2, 32768}, {8, 8192}, {16, 4096}, {24, 2730}, {48, 1365},
                {0, 0},     {49, 0},    {-1, 0},   {INT32_MIN, 0}, {INT32_MAX, 0}};
    for (const Row& r : rows) EXPECT_EQ(Proto_BlendFactor(r.k), r.factor) << r.k;
}

}  // namespace
