// Small Standard MIDI Files built in tests, byte by byte.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/plat_midi.h"

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes be32(uint32_t v) { return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v}; }
inline Bytes le32(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }
inline Bytes tag(const char* t) { return Bytes(t, t + 4); }

// A variable-length number.
inline Bytes vl(uint32_t v) {
    Bytes b;
    b.insert(b.begin(), (uint8_t)(v & 0x7F));
    while ((v >>= 7) != 0) b.insert(b.begin(), (uint8_t)(0x80 | (v & 0x7F)));
    return b;
}

inline Bytes end_of_track(uint32_t delta = 0) { return cat({vl(delta), {0xFF, 0x2F, 0x00}}); }

// A track chunk of the given events (delta times included by the caller).
inline Bytes mtrk(const Bytes& events) { return cat({tag("MTrk"), be32((uint32_t)events.size()), events}); }

// Header chunk: format, track count, division; extra header bytes optional.
inline Bytes mthd(uint16_t format, uint16_t tracks, uint16_t division, uint32_t length = 6) {
    Bytes h = cat({tag("MThd"), be32(length),
                   {(uint8_t)(format >> 8), (uint8_t)format, (uint8_t)(tracks >> 8), (uint8_t)tracks,
                    (uint8_t)(division >> 8), (uint8_t)division}});
    h.resize(8 + length);
    return h;
}

inline Bytes smf(uint16_t format, uint16_t division, std::initializer_list<Bytes> tracks) {
    Bytes out = mthd(format, (uint16_t)tracks.size(), division);
    for (const Bytes& t : tracks) out = cat({out, mtrk(t)});
    return out;
}

// A RIFF "RMID" file holding the song in its "data" chunk, after another chunk.
inline Bytes rmid(const Bytes& song, const char* chunk = "data") {
    Bytes info = cat({tag("INFO"), le32(3), {'a', 'b', 'c', 0}});  // odd size: padded
    Bytes data = cat({tag(chunk), le32((uint32_t)song.size()), song});
    Bytes body = cat({tag("RMID"), info, data});
    return cat({tag("RIFF"), le32((uint32_t)body.size()), body});
}

// One stream event read back from a buffer.
struct StreamEvent {
    uint32_t delta;
    uint32_t event;
    Bytes data;  // long messages
    bool operator==(const StreamEvent&) const = default;
};

inline std::vector<StreamEvent> read_stream(const PlatMidiHdr& h) {
    std::vector<StreamEvent> out;
    auto rd = [&](uint32_t at) {
        return (uint32_t)h.data[at] | (uint32_t)h.data[at + 1] << 8 | (uint32_t)h.data[at + 2] << 16 |
               (uint32_t)h.data[at + 3] << 24;
    };
    uint32_t at = 0;
    while (at + 12 <= h.bytes_recorded) {
        StreamEvent e{rd(at), rd(at + 8), {}};
        at += 12;
        if ((e.event >> 24) == PLAT_MEVT_LONGMSG) {
            uint32_t n = e.event & 0xFFFFFF;
            e.data.assign(h.data + at, h.data + at + n);
            at += (n + 3) & ~3u;
        }
        out.push_back(e);
    }
    return out;
}

inline uint32_t short_msg(uint8_t status, uint8_t d1, uint8_t d2) {
    return (uint32_t)status | (uint32_t)d1 << 8 | (uint32_t)d2 << 16;
}
