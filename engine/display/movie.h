// The movie player: full-screen ".kdv" movies of 4x4-block coded 8-bit
// frames with their palette and 8-bit sound, shown straight in the render
// surface, timed on the 1/120 s clock, sound handed to the mixer's stream.
//
// A KDV file is a run of chunks from offset 0, each an 8-byte header
// {u32 token: a letter then 'V', 'D', 'K' in file order; u32 length of the
// whole chunk} and its payload.
#pragma once

#include <cstdint>

constexpr uint32_t KDV_TOKEN_HEADER = 0x4B445678;        // "xVDK"
constexpr uint32_t KDV_TOKEN_PALETTE = 0x4B445670;       // "pVDK"
constexpr uint32_t KDV_TOKEN_AUDIO_MONO = 0x4B445661;    // "aVDK"
constexpr uint32_t KDV_TOKEN_AUDIO_STEREO = 0x4B445673;  // "sVDK"
constexpr uint32_t KDV_TOKEN_FRAME = 0x4B445669;         // "iVDK"
constexpr uint32_t KDV_VERSION = 0x22;
constexpr uint32_t KDV_CHUNK_HEADER = 8;
constexpr uint32_t KDV_HEADER_CHUNK = 28;   // the header chunk's length
constexpr uint32_t KDV_SAMPLE_HEADER = 16;  // a sound block's "SAMP" header
constexpr uint32_t KDV_AUDIO_RING = 16;
// The slowest frame rate a movie may ask for: one frame a second.
constexpr uint32_t KDV_MAX_FRAME_PERIOD = 120;

struct KdvChunk {
    uint32_t token;
    uint32_t length;
};

struct AnimPlayerState {
    uint32_t width, height;  // of the latest header (kept from movie to movie)
    uint32_t frame_count;    // the header's word at offset 16: frames the encoder wrote (not used)
    const char* error;       // null while all is well
    uint32_t failed;
    uint32_t mode_height;    // 240 or 480
    uint32_t row_length;     // 320 or 640: the mode's row
    int32_t frame_offset;    // of the movie's top-left pixel in the render surface
    uint32_t frame_period;   // 1/120 s
    uint32_t due_time;       // clock value at which the current frame is due
    uint32_t late_count;     // consecutive late frames

    uint8_t* buffer;  // "Anim video buffer": the current chunk, the next header, read-ahead
    uint32_t buffer_size;
    uint32_t bytes_buffered;
    uint32_t chunk_length;  // of the current chunk; 0 once consumed
    uint32_t chunk_token;
    uint32_t next_offset;  // file offset of the chunk after the current one
    uint32_t file_size;
    uint32_t read_offset;  // file offset of the end of what is buffered
    uint32_t file_open;
    uint32_t next_token, next_length;  // peeked header of the following chunk

    uint8_t* audio[KDV_AUDIO_RING];  // "Anim audio buffer"
    uint32_t audio_size[KDV_AUDIO_RING];   // bytes of each block
    uint32_t audio_bytes[KDV_AUDIO_RING];  // of its chunk's payload
    uint32_t ring_index;
    uint32_t audio_waiting;
    uint32_t stereo;
    uint32_t palette_pending;

    uint8_t* frame;          // locked surface + frame_offset while a frame is decoded
    uint32_t frame_capacity;  // bytes of the locked surface from frame on
    char token_error[64];
};

extern AnimPlayerState AnimPlayer;

// Plays a whole movie: -1 when the file is neither in the archive nor on
// disk, -2 when the player failed (AnimPlayer.error says why), 0 when it
// ended, a key skipped it (when allowed) or the program is quitting.
int movie_Play(const char* name, int allow_skip);

void Anim_Open(const char* name);
// 1 while the movie goes on (also after a failure, which the caller sees in
// AnimPlayer.failed), 0 when the file has no more chunks.
int Anim_PlayFrame();
void Anim_Close();

// Decodes one frame's payload over the previous frame in `frame` (rows
// `width` bytes apart). 0 when the data runs short of its blocks or a
// block has nothing to reuse; the frame is then partly decoded.
int Anim_DecodeFrame(const uint8_t* data, uint32_t size, uint8_t* frame, uint32_t width, uint32_t height);
