// The movie player ("ANIMMGR"): reads a KDV file chunk by chunk through the
// file layer, decodes each frame into the locked render surface, keeps time
// on the 1/120 s clock and hands the sound to the mixer's stream.
#include "engine/display/movie.h"

#include <cstdio>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/input/key.h"
#include "engine/memory/mem.h"
#include "engine/sound/audio.h"
#include "engine/sound/mixer.h"
#include "engine/system/sysmgr.h"

namespace {

// Plays a movie by pulling chunks, decoding a frame, waiting for its time and presenting it.
// movie_Play opens the file and calls Anim_PlayFrame, which locks the surface and reads chunks
// until one yields a frame; wait_Frame then paces it, presents it and feeds waiting sound to the
// mixer. AnimPlayer holds the state: its buffer starts with the current chunk, read-ahead bytes
// follow, and the next chunk's header is peeked in advance. An error sets AnimPlayer.failed, which
// stays set until the next Anim_Open, so callers test it besides the return values.
constexpr const char* kInvalid = "ANIMMGR: Invalid KDV File";
constexpr const char* kTruncated = "ANIMMGR: [BRE] Invalid KDV File";
constexpr const char* kMismatched = "ANIMMGR: Mismatched Player and KDV file";
constexpr const char* kNoSurface = "ANIMMGR: No video surface";

constexpr uint32_t kReadStep = 4096;
constexpr uint32_t kReadAheadLimit = 131072;
// Rounds of the message pump the end of a movie waits, at most, for its
// last sound to leave the stream queue (each round lasts a timer event).
constexpr uint32_t kDrainRounds = 40;

AnimPlayerState initial_State() {
    AnimPlayerState a{};
    // 8 ticks of 1/120 s make 15 frames a second, until a header chunk sets the file's own period.
    a.frame_period = 8;
    return a;
}

// None means that the chunk was absorbed and reading goes on; each other value ends read_Frame.
enum class Step { None, Frame, SizeChange, Ended, Failed };

inline uint32_t rd16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
inline uint32_t rd32(const uint8_t* p) { return rd16(p) | (rd16(p + 2) << 16); }

// Only the pointer is kept, so the text must outlive the call: a literal, or token_error inside
// AnimPlayer.
void fail(const char* text) {
    AnimPlayer.error = text;
    AnimPlayer.failed = 1;
}

uint32_t clock_Now() { return SysTimer.clock_120hz.load(std::memory_order_relaxed); }

bool buffer_Resize(uint32_t size) {
    AnimPlayerState& a = AnimPlayer;
    // Never shrinks to nothing, so an emptied buffer still has a block to grow from.
    if (size < 4) size = 4;
    void* p = mem_Realloc(a.buffer, size, 4);
    if (!p) return false;
    a.buffer = static_cast<uint8_t*>(p);
    a.buffer_size = size;
    return true;
}

// Reads up to count bytes of the file after what is buffered; the buffer
// already has the room. Gives the bytes read.
uint32_t read_More(uint32_t count) {
    AnimPlayerState& a = AnimPlayer;
    if (!a.file_open || a.read_offset >= a.file_size) return 0;
    uint32_t left = a.file_size - a.read_offset;
    if (count > left) count = left;
    if (count > a.buffer_size - a.bytes_buffered) count = a.buffer_size - a.bytes_buffered;
    if (!count) return 0;
    int32_t got = file_ReadEx(a.buffer + a.bytes_buffered, (int32_t)count);
    if (got <= 0) {
        // A failed read ends the file early; next_Chunk then finds its chunk incomplete and
        // reports it as truncated.
        a.read_offset = a.file_size;  // nothing more will come
        return 0;
    }
    a.bytes_buffered += (uint32_t)got;
    a.read_offset += (uint32_t)got;
    return (uint32_t)got;
}

void peek_Next(uint32_t at) {
    AnimPlayerState& a = AnimPlayer;
    if (a.bytes_buffered >= at + KDV_CHUNK_HEADER) {
        a.next_token = rd32(a.buffer + at);
        a.next_length = rd32(a.buffer + at + 4);
    } else {
        // A header cut short: no chunk can start here.
        a.next_token = 0;
        a.next_length = 0;
    }
}

// Slides the read-ahead bytes to the front, so that the next chunk starts at buffer[0], where
// handle_Chunk expects it. Without a current chunk it does nothing, so a second call changes
// nothing.
void consume_Chunk() {
    AnimPlayerState& a = AnimPlayer;
    if (a.chunk_length) {
        if (a.bytes_buffered < a.chunk_length) {
            fail(kTruncated);
        } else {
            uint32_t rest = a.bytes_buffered - a.chunk_length;
            std::memmove(a.buffer, a.buffer + a.chunk_length, rest);
            a.bytes_buffered = rest;
            buffer_Resize(rest);  // a smaller block; the old one stays when there is no room
        }
    }
    a.chunk_length = 0;
}

// Makes the next chunk current: false at the end of the file or on failure.
bool next_Chunk() {
    AnimPlayerState& a = AnimPlayer;
    consume_Chunk();
    // A chunk that stops exactly at the file's end is the normal way out: false is returned with
    // no error set.
    if (a.failed || a.next_offset >= a.file_size) return false;
    uint32_t token = a.next_token, length = a.next_length;
    // The length includes the chunk header, so a smaller one would make the payload size in
    // handle_Chunk wrap around.
    if ((token >> 24) != 'K' || length < KDV_CHUNK_HEADER) {
        fail(kInvalid);
        return false;
    }
    // No chunk is longer than what is left of the file.
    if (length > a.file_size - a.next_offset) {
        fail(kTruncated);
        return false;
    }
    a.chunk_token = token;
    a.chunk_length = length;
    a.next_offset += length;
    // Asks for the following chunk's header too, for peek_Next. After the last chunk those bytes
    // don't exist, so below only the chunk itself has to be complete.
    uint32_t want = length + KDV_CHUNK_HEADER;
    if (a.bytes_buffered < want) {
        if (a.buffer_size < want && !buffer_Resize(want)) {
            a.chunk_length = 0;
            fail(kTruncated);
            return false;
        }
        read_More(want - a.bytes_buffered);
    }
    if (a.bytes_buffered < length) {
        // Cleared so that consume_Chunk does not try to remove a chunk that never arrived whole.
        a.chunk_length = 0;
        fail(kTruncated);
        return false;
    }
    peek_Next(length);
    return true;
}

bool header_SizeFits(uint32_t w, uint32_t h) {
    const AnimPlayerState& a = AnimPlayer;
    // Sides must be multiples of 4 because the decoder works in 4x4 blocks.
    if (w < 4 || h < 4 || (w & 3) || (h & 3) || w > 640 || h > 480) return false;
    // Once a mode is set, a new size must fit its rows and its height.
    return a.row_length == 0 || (w <= a.row_length && h <= a.mode_height);
}

// Copies a sound chunk into the next ring slot; false means that the payload is malformed. Nothing
// is queued here: feed_Audio does that when the frame's time comes.
bool audio_Chunk(const uint8_t* payload, uint32_t size, bool stereo) {
    AnimPlayerState& a = AnimPlayer;
    if (size < KDV_SAMPLE_HEADER) return false;
    uint32_t n = rd32(payload + 4);
    if (!stereo && n > size - KDV_SAMPLE_HEADER) return false;
    // A stereo chunk is only played when its left block has the tag.
    if (stereo && std::memcmp(payload, "SAMP", 4) == 0 &&
        2 * ((uint64_t)n + KDV_SAMPLE_HEADER) > (uint64_t)size)
        return false;
    a.stereo = stereo ? 1 : 0;
    a.ring_index = (a.ring_index + 1) % KDV_AUDIO_RING;
    uint32_t i = a.ring_index;
    // Twice the payload: room for the samples spread into pairs.
    uint32_t room = 2 * size;
    // Twice the payload also covers stereo: the two blocks take 2 * (n + header) bytes, and
    // feed_Audio writes 2 * n more behind them.
    if (a.audio_size[i] != room) {
        void* p = mem_Realloc(a.audio[i], room, 4);
        if (!p) {
            fail(kTruncated);
            // True in spite of the failure, since the caller would otherwise replace this error
            // text with kInvalid.
            return true;
        }
        a.audio[i] = static_cast<uint8_t*>(p);
        a.audio_size[i] = room;
    }
    std::memcpy(a.audio[i], payload, size);
    a.audio_bytes[i] = size;
    // Once the ring is full the newest chunk has overwritten the oldest, so the count stops at the
    // ring's size.
    if (a.audio_waiting < KDV_AUDIO_RING) a.audio_waiting++;
    return true;
}

// Needs the current chunk whole at the start of the buffer, as next_Chunk leaves it.
Step handle_Chunk() {
    AnimPlayerState& a = AnimPlayer;
    const uint8_t* c = a.buffer;
    uint32_t size = a.chunk_length - KDV_CHUNK_HEADER;
    const uint8_t* payload = c + KDV_CHUNK_HEADER;
    switch (a.chunk_token) {
    case KDV_TOKEN_HEADER: {
        if (a.chunk_length < KDV_HEADER_CHUNK) {
            fail(kInvalid);
            return Step::Failed;
        }
        a.frame_count = rd32(c + 16);
        uint32_t period = rd32(c + 20);
        // A frame lasts at most a second, so no file can stop the game.
        a.frame_period = period < 1 ? 1 : period > KDV_MAX_FRAME_PERIOD ? KDV_MAX_FRAME_PERIOD : period;
        if (rd32(c + 24) != KDV_VERSION) {
            fail(kMismatched);
            return Step::Failed;
        }
        uint32_t w = rd32(c + 8), h = rd32(c + 12);
        if (!header_SizeFits(w, h)) {
            fail(kInvalid);
            return Step::Failed;
        }
        // A repeated header with the same size only renews the frame count and period.
        if (w == a.width && h == a.height) return Step::None;
        a.width = w;
        a.height = h;
        a.frame_offset = ((int32_t)(a.mode_height - h) >> 1) * (int32_t)w;
        // Ends read_Frame here, so that the next Anim_PlayFrame works out the frame pointer afresh
        // and checks the new size against the surface before any pixel is decoded.
        return Step::SizeChange;
    }
    case KDV_TOKEN_PALETTE:
        if (size < 768) {
            fail(kInvalid);
            return Step::Failed;
        }
        std::memcpy(Palette.rgb, payload, 768);
        // The screen palette is set by wait_Frame right after a present; if the frame is dropped,
        // the palette stays pending for the next one shown.
        a.palette_pending = 1;
        return Step::None;
    case KDV_TOKEN_AUDIO_MONO:
    case KDV_TOKEN_AUDIO_STEREO:
        if (!audio_Chunk(payload, size, a.chunk_token == KDV_TOKEN_AUDIO_STEREO)) fail(kInvalid);
        return a.failed ? Step::Failed : Step::None;
    case KDV_TOKEN_FRAME:
        // The pointer is set only while Anim_PlayFrame holds the surface lock.
        if (!a.frame) {
            fail(kNoSurface);
            return Step::Failed;
        }
        if (!Anim_DecodeFrame(payload, size, a.frame, a.width, a.height)) {
            fail(kInvalid);
            return Step::Failed;
        }
        return Step::Frame;
    default: {
        char t[5];
        for (int k = 0; k < 4; k++) {
            // The token's high byte is printed first, the reverse of the order in the file, and
            // unprintable bytes show as '?'.
            uint8_t b = (uint8_t)(a.chunk_token >> (8 * (3 - k)));
            t[k] = b >= 0x20 && b < 0x7F ? (char)b : '?';
        }
        t[4] = 0;
        std::snprintf(a.token_error, sizeof a.token_error, "ANIMMGR: \"%s\" Invalid Digital Video Token", t);
        fail(a.token_error);
        return Step::Failed;
    }
    }
}

// Chunks up to and including the next frame (or size change).
Step read_Frame() {
    for (;;) {
        // next_Chunk gives false both for the end and for an error; the failed flag tells them
        // apart.
        if (!next_Chunk()) return AnimPlayer.failed ? Step::Failed : Step::Ended;
        Step s = handle_Chunk();
        if (s != Step::None) return s;
    }
}

// Adds one 4096-byte step behind the current chunk. False tells wait_Frame to idle instead: the
// file is used up, the 131072-byte limit is reached, or memory or the read failed. The buffer may
// move here, so no pointer into it may be held across the call.
bool read_Ahead() {
    AnimPlayerState& a = AnimPlayer;
    if (!a.file_open || a.read_offset >= a.file_size) return false;
    if (a.bytes_buffered + kReadStep > kReadAheadLimit) return false;
    if (a.buffer_size < a.bytes_buffered + kReadStep && !buffer_Resize(a.bytes_buffered + kReadStep)) return false;
    return read_More(kReadStep) > 0;
}

void feed_Audio() {
    AnimPlayerState& a = AnimPlayer;
    if (!a.audio_waiting) return;
    // With ten buffers still queued the waiting sound is dropped, which keeps the stream from
    // falling ever further behind the picture.
    if (Mixer_StreamPending() >= 10) {
        a.audio_waiting = 0;
        return;
    }
    if (!a.stereo) {
        uint8_t* b = a.audio[a.ring_index];
        uint32_t n = rd32(b + 4);
        uint8_t* s = b + KDV_SAMPLE_HEADER;
        // Doubles the samples in place from the end, so that no sample is overwritten before it is
        // read: with three samples, the last goes to 4 and 5, the middle one to 2 and 3, the first
        // to 0 and 1.
        for (uint32_t i = n; i-- > 0;) s[2 * i] = s[2 * i + 1] = s[i];
        Mixer_QueueStream(s, 2 * n, b[12], b[12]);
    } else {
        // Picks the oldest waiting slot: with the newest in slot 5 and three waiting, that is slot
        // 3.
        uint32_t i = (a.ring_index + KDV_AUDIO_RING - a.audio_waiting + 1) % KDV_AUDIO_RING;
        uint8_t* b = a.audio[i];
        uint32_t n = rd32(b + 4);
        // The oldest chunk may have been a mono one: its blocks must hold two.
        if (std::memcmp(b, "SAMP", 4) == 0 && 2 * ((uint64_t)n + KDV_SAMPLE_HEADER) <= a.audio_bytes[i]) {
            const uint8_t* left = b + KDV_SAMPLE_HEADER;
            const uint8_t* right_block = left + n;
            const uint8_t* right = right_block + KDV_SAMPLE_HEADER;
            // The interleaved pairs go behind both blocks, so the left and right samples are still
            // intact while they are read.
            uint8_t* out = b + 2 * n + 2 * KDV_SAMPLE_HEADER;
            for (uint32_t i = 0; i < n; i++) {
                out[2 * i] = left[i];
                out[2 * i + 1] = right[i];
            }
            b[0] = 0;  // never spread twice
            Mixer_QueueStream(out, 2 * n, b[12], right_block[12]);
        }
    }
    a.audio_waiting = 0;
}

// Expects the surface locked with a decoded frame in it, and returns with it locked again.
void wait_Frame() {
    AnimPlayerState& a = AnimPlayer;
    uint32_t period = a.frame_period;
    a.due_time += period;
    // The signed difference keeps the comparison right when the 32-bit clock wraps around.
    if ((int32_t)(a.due_time - clock_Now()) <= 0) {
        a.late_count++;
        // Up to five late frames in a row are dropped to catch up. The sixth is shown all the
        // same, and the due time restarts from now, so a slow machine still sees the picture move.
        if (a.late_count < 6) {
            feed_Audio();  // dropped: its pixels show with the next frame presented
            return;
        }
        a.due_time = clock_Now();
    } else {
        // Shown once less than three quarters of a period are left. The
        // wait reads ahead, and keeps the window alive between reads.
        while (!SysMgr.quit && SysTimer.running &&
               (int32_t)(a.due_time - ((3 * period) >> 2) - clock_Now()) >= 0) {
            if (read_Ahead()) continue;
            sys_PumpMessages();
            if (SysMgr.quit) break;
            sys_IdleWait();
        }
    }
    display_Unlock();
    display_Present();
    // The surface is fetched again after the present, because the lock may give another address.
    uint8_t* s = display_Lock();
    a.frame = s ? s + a.frame_offset : nullptr;
    a.late_count = 0;
    if (a.palette_pending) {
        display_SetPalette(Palette.rgb);
        a.palette_pending = 0;
    }
    feed_Audio();
}

// Bytes of the locked surface that a frame may cover.
uint32_t surface_Bytes() {
    const DisplayState& d = Display;
    if (d.windowed) {
        // A size of 0 makes the bounds check in Anim_PlayFrame refuse the frame.
        if (!d.frame_buffer) return 0;
        uint32_t w = d.surface_width > d.width ? d.surface_width : d.width;
        uint32_t h = d.surface_height > d.height ? d.surface_height : d.height;
        return w * h * (d.bits_per_pixel / 8);
    }
    return d.render ? d.render->pitch * d.render->height : 0;
}

void release_Audio() {
    AnimPlayerState& a = AnimPlayer;
    bool held = false;
    for (uint8_t* b : a.audio) held = held || b;
    // Closing when no movie is open must not stop the mixer's stream.
    if (!held) return;
    // The mixer lets go of every queued buffer before they are freed.
    Mixer_StopStream();
    for (uint32_t i = 0; i < KDV_AUDIO_RING; i++) {
        if (a.audio[i]) mem_Free(a.audio[i]);
        a.audio[i] = nullptr;
        a.audio_size[i] = 0;
        a.audio_bytes[i] = 0;
    }
    a.audio_waiting = 0;
}

// Each round of the pump lasts a timer event: the end of a movie lets its
// last queued sound be taken before the buffers go.
void drain_Stream() {
    // The limit on rounds keeps a stalled stream from holding up the game.
    for (uint32_t round = 0; round < kDrainRounds && Audio.enabled.load() && Mixer_StreamPending() > 0; round++) {
        if (SysMgr.quit || !SysTimer.running) return;
        sys_PumpMessages();
        sys_IdleWait();
    }
}

}  // namespace

AnimPlayerState AnimPlayer = initial_State();

// Unpacks one frame of 4x4 blocks, left to right and top to bottom, over the previous picture; the
// rows of frame lie width bytes apart. Colour 0 leaves the old pixel standing, so a frame need
// only carry what changed. Gives 0 when the data ends too soon, by which time earlier blocks are
// already drawn.
int Anim_DecodeFrame(const uint8_t* data, uint32_t size, uint8_t* frame, uint32_t width, uint32_t height) {
    enum { kNone, kFour, kTwo, kFill } last = kNone;
    uint8_t colour[4] = {0, 0, 0, 0};
    uint32_t pos = 0, control = 0, block = 0;
    const uint32_t blocks_x = width / 4, blocks_y = height / 4;
    for (uint32_t by = 0; by < blocks_y; by++) {
        for (uint32_t bx = 0; bx < blocks_x; bx++, block++) {
            // One control byte serves four blocks, lowest bits first: E4 gives the codes 0, 1, 2,
            // 3. The block count runs on across rows, so a byte may span two of them.
            if ((block & 3) == 0) {
                if (pos >= size) return 0;
                control = data[pos++];
            }
            uint32_t code = (control >> (2 * (block & 3))) & 3;
            uint8_t* p = frame + (size_t)by * 4 * width + (size_t)bx * 4;
            uint32_t word = 0;
            bool fill = false, raw = false, four = false;
            switch (code) {
            case 0:
                // Four colours, then 32 bits that pick one of them for each pixel, two bits
                // apiece.
                if (size - pos < 8) return 0;
                std::memcpy(colour, data + pos, 4);
                word = rd32(data + pos + 4);
                pos += 8;
                last = kFour;
                four = true;
                break;
            case 1:
                if (size - pos < 2) return 0;
                // Two equal colours would be pointless in a two-colour block, so they mark 16
                // plain pixels instead. Such a block leaves last and colour alone, and a later
                // code 3 still reuses the colours from before it.
                if (data[pos] == data[pos + 1]) {
                    if (size - pos < 18) return 0;
                    raw = true;
                    pos += 2;
                } else {
                    if (size - pos < 4) return 0;
                    colour[0] = data[pos];
                    colour[1] = data[pos + 1];
                    word = rd16(data + pos + 2);
                    pos += 4;
                    last = kTwo;
                }
                break;
            case 2:
                if (size - pos < 1) return 0;
                colour[0] = data[pos++];
                last = kFill;
                fill = true;
                break;
            default:
                // Code 3 repeats the last kind of block with its colours: the two-colour and
                // four-colour kinds bring new pixel bits, a fill brings nothing.
                if (last == kFour) {
                    if (size - pos < 4) return 0;
                    word = rd32(data + pos);
                    pos += 4;
                    four = true;
                } else if (last == kTwo) {
                    if (size - pos < 2) return 0;
                    word = rd16(data + pos);
                    pos += 2;
                } else if (last == kFill) {
                    fill = true;
                } else {
                    return 0;  // nothing to reuse: no encoder writes this
                }
                break;
            }
            if (fill) {
                if (colour[0]) {
                    // Spreads the colour over four bytes, 2A becoming 2A2A2A2A, to write a row of
                    // the block at once.
                    uint32_t q = colour[0] * 0x01010101u;
                    for (int r = 0; r < 4; r++) std::memcpy(p + (size_t)r * width, &q, 4);
                }
            } else if (raw) {
                for (int i = 0; i < 16; i++)
                    if (uint8_t v = data[pos + i]) p[(size_t)(i >> 2) * width + (i & 3)] = v;
                pos += 16;
            } else {
                for (int i = 0; i < 16; i++) {
                    // Low bits belong to the first pixels: the two-colour word 0005 gives pixels 0
                    // and 2 the second colour and the other pixels the first.
                    uint8_t v = four ? colour[(word >> (2 * i)) & 3] : colour[(word >> i) & 1];
                    if (v) p[(size_t)(i >> 2) * width + (i & 3)] = v;
                }
            }
        }
    }
    return 1;
}

// Reports failure only through AnimPlayer.failed and may leave the file or buffers held, so the
// caller must then call Anim_Close.
void Anim_Open(const char* name) {
    AnimPlayerState& a = AnimPlayer;
    a.error = nullptr;
    a.failed = 0;
    // Closes a movie that is still open first, or its file and buffers would be lost when the
    // fields below are set anew.
    Anim_Close();
    a.ring_index = 7;
    a.audio_waiting = 0;
    a.stereo = 0;
    a.palette_pending = 0;
    a.late_count = 0;
    a.frame = nullptr;
    for (uint32_t i = 0; i < KDV_AUDIO_RING; i++) {
        // Small blocks to begin with; audio_Chunk resizes each to suit the sound it receives.
        a.audio[i] = static_cast<uint8_t*>(mem_Alloc(4, 4, 0, "Anim audio buffer"));
        a.audio_size[i] = a.audio[i] ? 4 : 0;
        if (!a.audio[i]) {
            fail(kTruncated);
            return;
        }
    }
    a.buffer = static_cast<uint8_t*>(mem_Alloc(4, 4, 0, "Anim video buffer"));
    a.buffer_size = a.buffer ? 4 : 0;
    if (!a.buffer) {
        fail(kTruncated);
        return;
    }

    int32_t size = file_FileSizeEx(name);
    if (size < 0) {
        fail(kTruncated);
        return;
    }
    int32_t h = file_RawOpenEx(name);
    if (h == 0 || h == -1) {
        fail(kTruncated);
        return;
    }
    a.file_open = 1;
    a.file_size = (uint32_t)size;
    a.next_offset = 0;
    a.read_offset = 0;
    a.bytes_buffered = 0;
    a.chunk_length = 0;
    if (!buffer_Resize(kReadStep)) {
        fail(kTruncated);
        return;
    }
    read_More(kReadStep);
    peek_Next(0);

    // Sizes are checked against the mode once it is set.
    a.row_length = 0;
    if (a.next_token != KDV_TOKEN_HEADER) {
        fail(kInvalid);
        return;
    }
    if (!next_Chunk()) {
        if (!a.failed) fail(kInvalid);
        return;
    }
    if (handle_Chunk() == Step::Failed) return;
    consume_Chunk();
    if (a.failed) return;
    // A palette directly behind the header is taken in now, so it is already pending when the
    // first frame is presented.
    if (a.next_token == KDV_TOKEN_PALETTE && next_Chunk()) {
        if (handle_Chunk() == Step::Failed) return;
        consume_Chunk();
    }
    if (a.failed) return;

    int r;
    if (a.width <= 320) {
        r = display_SetMode(320, 240);
        a.mode_height = 240;
        a.row_length = 320;
    } else {
        r = display_SetModeEx(640, 480, 640, 544);
        a.mode_height = 480;
        a.row_length = 640;
    }
    if (r != 0) {
        fail(kNoSurface);
        return;
    }
    // The size was checked before the mode was known: 320x480 passes there but does not fit the
    // 240 rows chosen for its width.
    if (a.height > a.mode_height) {
        fail(kInvalid);
        return;
    }
    // Centres the picture between top and bottom now that the mode is known: 640x400 in 480 rows
    // starts at row 40, byte 25600. This replaces the offset that the header chunk worked out
    // earlier.
    a.frame_offset = ((int32_t)(a.mode_height - a.height) >> 1) * (int32_t)a.row_length;
    a.due_time = clock_Now();
}

// Gives 0 only at the regular end of the file. A failure gives 1 as well, so the caller has to
// look at AnimPlayer.failed before the next frame.
int Anim_PlayFrame() {
    AnimPlayerState& a = AnimPlayer;
    if (a.failed) return 1;
    uint8_t* s = display_Lock();
    // Added up in 64 bits and compared with the surface before decoding, since Anim_DecodeFrame
    // does not know how large its target is.
    uint64_t end = (uint64_t)a.frame_offset + (uint64_t)a.width * a.height;
    if (!s || a.frame_offset < 0 || end > surface_Bytes()) {
        display_Unlock();
        fail(kNoSurface);
        return 1;
    }
    a.frame = s + a.frame_offset;
    Step step = read_Frame();
    if (step == Step::Ended || step == Step::Failed) {
        a.frame = nullptr;
        display_Unlock();
        return step == Step::Ended ? 0 : 1;
    }
    wait_Frame();
    a.frame = nullptr;
    display_Unlock();
    return 1;
}

// Can be called at any stage, also after a failed or missing Anim_Open, because each resource is
// tested before it is released. The error text and the failed flag are kept.
void Anim_Close() {
    AnimPlayerState& a = AnimPlayer;
    if (a.file_open) {
        file_CloseEx();
        a.file_open = 0;
    }
    if (a.buffer) {
        mem_Free(a.buffer);
        a.buffer = nullptr;
    }
    a.buffer_size = 0;
    a.bytes_buffered = 0;
    a.chunk_length = 0;
    a.frame = nullptr;
    release_Audio();
}

// Gives -1 when the file does not exist, -2 when it cannot be opened or played, and 0 when it
// ends, is skipped or the game quits.
int movie_Play(const char* name, int allow_skip) {
    AnimPlayerState& a = AnimPlayer;
    if (!file_ExistsEx(name)) return -1;
    Anim_Open(name);
    if (a.failed) {
        Anim_Close();
        return -2;
    }
    // Drops keys pressed earlier, which would otherwise skip the movie at once.
    key_FlushEvents();
    // Saved before it is changed; both ways out of the loop put it back.
    uint32_t saved = SysMgr.run_clock_inactive;
    sys_SetRunWhileInactive(0);
    int go_on = 1;
    bool ended = false;
    do {
        sys_PumpMessages();
        if (allow_skip && key_GetEvent()) break;
        if (a.failed) {
            sys_SetRunWhileInactive(saved);
            Anim_Close();
            return -2;
        }
        if (SysMgr.active) {
            go_on = Anim_PlayFrame();
            ended = go_on == 0;
        } else {
            sys_IdleWait();  // no frames while the window is inactive
        }
        if (SysMgr.quit) go_on = 0;
    } while (go_on);
    sys_SetRunWhileInactive(saved);
    // Only a movie that reached its end lets the last sound play out; after a skip or a quit
    // Anim_Close cuts it off.
    if (ended) drain_Stream();
    Anim_Close();
    return 0;
}
