// The MIDI file reader: which files load, and the stream events a song
// becomes.
#include <gtest/gtest.h>

#include "tests/support/scratch.h"

#include <cstdio>
#include <string>

#include "engine/sound/midifile.h"
#include "platform/platform.h"
#include "tests/support/smf.h"

namespace {

// At division 96, the one most tests here use, the 0x60 ticks between on and off are one quarter
// note.
const Bytes kNote = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0};  // a note of 96 ticks

// Owns a loaded file and frees it when the test leaves its scope, also after a failed ASSERT. The
// pointer is still null if nothing was loaded, and midi_FreeFile is called all the same.
struct Song {
    MidiFile* f = nullptr;
    ~Song() { midi_FreeFile(f); }
};

// Loads an image from memory and returns the result code. With a Song the file is handed to it,
// overwriting the pointer it had, so pass a fresh one; without a Song the file is freed at once.
int load(const Bytes& b, Song* s = nullptr) {
    MidiFile* f = nullptr;
    int r = midi_LoadImage(b.data(), b.size(), "test", &f);
    if (s) s->f = f;
    else midi_FreeFile(f);
    return r;
}

// Fills buffers of `length` data bytes until the end of the song.
std::vector<std::vector<StreamEvent>> stream_all(MidiFile* f, uint32_t length) {
    std::vector<uint8_t> data(length);
    PlatMidiHdr h{};
    h.data = data.data();
    h.buffer_length = length;
    std::vector<std::vector<StreamEvent>> out;
    PlatMidiHdr start{};
    start.data = data.data();
    start.buffer_length = length;
    // Rewinds the song, which is why stream_all can be called again on the same file. The start
    // buffer itself carries no events.
    EXPECT_EQ(midi_FillChaseBuffer(f, &start), MIDIFILE_MORE);
    EXPECT_EQ(start.bytes_recorded, 0u);
    // Keeps a reader that never reports the end from hanging the test; any result other than
    // MIDIFILE_END goes round again until the guard runs out.
    for (int guard = 0; guard < 1000; guard++) {
        int r = midi_FillBuffer(f, &h);
        // Kept before the result is looked at, because the last buffer can hold events too.
        out.push_back(read_stream(h));
        if (r == MIDIFILE_END) return out;
    }
    ADD_FAILURE() << "the song never ended";
    return out;
}

// Drops the buffer borders, for tests where only the order and times of events matter.
std::vector<StreamEvent> flat(const std::vector<std::vector<StreamEvent>>& buffers) {
    std::vector<StreamEvent> all;
    for (auto& b : buffers) all.insert(all.end(), b.begin(), b.end());
    return all;
}

StreamEvent shortev(uint32_t delta, uint8_t s, uint8_t d1, uint8_t d2) { return {delta, short_msg(s, d1, d2), {}}; }

// One table of images and the result each must give. A file is checked whole when it is loaded, so
// a bad event inside a track refuses the file then and not while it plays.
TEST(MidiFileTest, WhichFilesLoad) {
    const Bytes eot = end_of_track();
    const Bytes good = smf(0, 96, {cat({kNote, eot})});
    // Four bytes more than the usual 6: the first track has to be looked for after the header's
    // stated length.
    Bytes header10 = cat({mthd(1, 1, 96, 10), mtrk(cat({kNote, eot}))});
    Bytes short_header = cat({mthd(0, 1, 96, 4), mtrk(eot)});
    // States 40 bytes of header with only 6 there.
    Bytes header_past_end = cat({tag("MThd"), be32(40), {0, 0, 0, 1, 0, 96}});
    Bytes not_mtrk = cat({mthd(0, 1, 96), tag("MTrx"), be32(4), eot});
    // States 50 bytes of track, while the end-of-track event is all that follows.
    Bytes track_past_end = cat({mthd(0, 1, 96), tag("MTrk"), be32(50), eot});
    // The header promises two tracks and one is there.
    Bytes missing_track = cat({mthd(1, 2, 96), mtrk(eot)});
    // The stated count of 2000 must not be believed when only two tracks follow.
    Bytes many_tracks = cat({mthd(1, 2000, 96), mtrk(eot), mtrk(eot)});
    struct Row {
        const char* what;
        Bytes file;
        int result;
    } rows[] = {
        {"format 0", good, MIDIFILE_OK},
        {"format 1, two tracks", smf(1, 480, {cat({{0x00, 0xFF, 0x51, 3, 7, 0xA1, 0x20}, eot}), cat({kNote, eot})}),
         MIDIFILE_OK},
        {"format 2", smf(2, 96, {cat({kNote, eot}), cat({kNote, eot})}), MIDIFILE_OK},
        {"no tracks", smf(1, 96, {}), MIDIFILE_OK},
        {"header of 10 bytes", header10, MIDIFILE_OK},
        {"bytes after the last track", cat({good, {'j', 'u', 'n', 'k'}}), MIDIFILE_OK},
        {"bytes after end of track", cat({mthd(0, 1, 96), mtrk(cat({kNote, eot, {0x00, 0xF5}}))}), MIDIFILE_OK},
        {"running status", smf(0, 96, {cat({{0x00, 0x90, 60, 100, 0x10, 64, 100, 0x10, 60, 0, 0x00, 64, 0}, eot})}),
         MIDIFILE_OK},
        {"sysex and escaped sysex", smf(0, 96, {cat({{0x00, 0xF0, 3, 0x7E, 0x01, 0xF7, 0x00, 0xF7, 1, 0xF8}, eot})}),
         MIDIFILE_OK},
        {"RMID", rmid(good), MIDIFILE_OK},
        {"empty", {}, MIDIFILE_INVALID},
        {"no MThd", cat({tag("MThx"), be32(6), {0, 0, 0, 0, 0, 96}}), MIDIFILE_INVALID},
        {"header length 4", short_header, MIDIFILE_INVALID},
        {"header past the end", header_past_end, MIDIFILE_INVALID},
        {"other chunk for a track", not_mtrk, MIDIFILE_INVALID},
        {"track length past the end", track_past_end, MIDIFILE_INVALID},
        {"fewer tracks than the header", missing_track, MIDIFILE_INVALID},
        {"2000 tracks, two there", many_tracks, MIDIFILE_INVALID},
        {"no end of track", smf(0, 96, {kNote}), MIDIFILE_INVALID},
        {"data byte first", smf(0, 96, {cat({{0x00, 60, 100}, eot})}), MIDIFILE_INVALID},
        {"data byte after meta", smf(0, 96, {cat({{0x00, 0xFF, 0x01, 1, 'x', 0x00, 60, 100}, eot})}),
         MIDIFILE_INVALID},
        {"data byte after sysex", smf(0, 96, {cat({{0x00, 0xF0, 1, 0xF7, 0x00, 60, 100}, eot})}), MIDIFILE_INVALID},
        {"status 0xF1", smf(0, 96, {cat({{0x00, 0xF1, 0, 0}, eot})}), MIDIFILE_INVALID},
        {"status 0xF8", smf(0, 96, {cat({{0x00, 0xF8, 0, 0}, eot})}), MIDIFILE_INVALID},
        {"status 0xFE", smf(0, 96, {cat({{0x00, 0xFE, 0, 0}, eot})}), MIDIFILE_INVALID},
        {"tempo of 2 bytes", smf(0, 96, {cat({{0x00, 0xFF, 0x51, 2, 7, 0xA1, 0x00}, eot})}), MIDIFILE_INVALID},
        {"delta then 2 bytes", smf(0, 96, {{0x00, 0xFF, 0x2F}}), MIDIFILE_INVALID},
        {"5-byte delta", smf(0, 96, {cat({{0x80, 0x80, 0x80, 0x80, 0x00}, {0xFF, 0x2F, 0x00}})}), MIDIFILE_INVALID},
        {"5-byte sysex length",
         smf(0, 96, {cat({{0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0xF7}, eot})}), MIDIFILE_INVALID},
        {"meta longer than its track", smf(0, 96, {{0x00, 0xFF, 0x01, 0x20, 'a', 'b', 0x00, 0xFF, 0x2F, 0x00}}),
         MIDIFILE_INVALID},
        {"status byte as data", smf(0, 96, {cat({{0x00, 0x90, 60, 0x90}, eot})}), MIDIFILE_INVALID},
        {"RMID without data", rmid(good, "junk"), MIDIFILE_INVALID},
        {"RIFF of another form", cat({tag("RIFF"), le32(4 + (uint32_t)good.size()), tag("WAVE"), good}),
         MIDIFILE_INVALID},
    };
    // Loaded without a Song, so each row's file is freed before the next.
    for (const Row& r : rows) EXPECT_EQ(load(r.file), r.result) << r.what;
}

class MidiFileDiskTest : public ::testing::Test {
protected:
    ScratchDir dir{"midifile"};
    std::string write(const char* name, const Bytes& b) {
        std::string p = dir + "/" + name;
        std::FILE* f = std::fopen(p.c_str(), "wb");
        // An empty file is created without a write, as an empty vector's data may be null.
        if (b.size()) std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        return p;
    }
};

// The same checks through the disk. For a RIFF-wrapped song only the MIDI part is kept, so its
// image is as long as the plain song's.
TEST_F(MidiFileDiskTest, LoadsFromTheFolderAndKeepsOnlyTheSong) {
    Bytes song = smf(0, 192, {cat({kNote, end_of_track()})});
    struct Row {
        const char* name;
        Bytes file;
        int result;
        // Expected length of the image kept; 0 in the rows that fail, where it is not compared.
        uint32_t image_size;
    } rows[] = {
        {"plain.mid", song, MIDIFILE_OK, (uint32_t)song.size()},
        {"wrapped.rmi", rmid(song), MIDIFILE_OK, (uint32_t)song.size()},
        {"nodata.rmi", rmid(song, "junk"), MIDIFILE_INVALID, 0},
        {"cut.mid", Bytes(song.begin(), song.end() - 3), MIDIFILE_INVALID, 0},
    };
    for (const Row& r : rows) {
        std::string path = write(r.name, r.file);
        MidiFile* f = nullptr;
        EXPECT_EQ(midi_LoadFile(path.c_str(), &f), r.result) << r.name;
        if (r.result == MIDIFILE_OK && f) {
            EXPECT_EQ(f->image_size, r.image_size) << r.name;
            EXPECT_EQ(f->division, 192u);
            // The name kept is the full path as given, not just the file's own name.
            EXPECT_STREQ(f->name, path.c_str());
        } else {
            // A refused file hands nothing back.
            EXPECT_EQ(f, nullptr) << r.name;
        }
        midi_FreeFile(f);
    }
    MidiFile* f = nullptr;
    EXPECT_EQ(midi_LoadFile((dir + "/absent.mid").c_str(), &f), MIDIFILE_CANNOT_OPEN);
    std::string long_name = dir + "/" + std::string(130, 'x') + ".mid";
    EXPECT_EQ(midi_LoadFile(long_name.c_str(), &f), MIDIFILE_CANNOT_OPEN);
    EXPECT_EQ(midi_LoadFile(nullptr, &f), MIDIFILE_CANNOT_OPEN);
    // None of the three refusals above has touched the pointer.
    EXPECT_EQ(f, nullptr);
}

// Seven bits a byte, highest first, with the top bit set on every byte but the last. C0 80 00 is
// 0x40 shifted up by 14, or 0x100000. Four bytes are the most allowed, which makes 0x0FFFFFFF the
// largest value.
TEST(MidiFileTest, VariableLengthNumbers) {
    struct Row {
        Bytes in;
        // used is the count of bytes read, and 0 stands for refusal.
        uint32_t used, value;
    } rows[] = {
        {{0x00}, 1, 0},
        {{0x7F, 0x55}, 1, 0x7F},
        {{0x81, 0x00}, 2, 0x80},
        {{0xC0, 0x80, 0x00}, 3, 0x100000},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 4, 0x0FFFFFFF},
        {{0x81, 0x80, 0x80, 0x80, 0x00}, 0, 0},  // five bytes: refused
        {{0x81, 0x80}, 0, 0},                    // runs out
        {{}, 0, 0},
    };
    for (const Row& r : rows) {
        // A value no row expects, so a number that was not written would be noticed.
        uint32_t v = 0xDEAD;
        uint32_t used = midi_ReadVarLen(r.in.data(), (uint32_t)r.in.size(), &v);
        EXPECT_EQ(used, r.used) << testing::PrintToString(r.in);
        // After a refusal the value is left unchecked.
        if (used) {
            EXPECT_EQ(v, r.value) << testing::PrintToString(r.in);
        }
    }
}

// Two tracks merged by time: ties go to the lower track, meta events not
// written pass their time on, tempo becomes a tempo event, running status
// is expanded, and the last notes are streamed.
TEST(MidiFileTest, MergedStreamEventsWithExactTimes) {
    Bytes t0 = cat({{0x00, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20},   // tick 0: tempo 500000
                    {0x00, 0x90, 60, 100},                      // tick 0
                    {0x40, 0xFF, 0x01, 2, 'h', 'i'},            // tick 64: text
                    {0x40, 0x80, 60, 0},                        // tick 128
                    {0x00, 0xFF, 0x51, 3, 0x03, 0xD0, 0x90},    // tick 128: tempo 250000
                    {0x81, 0x00, 0xC0, 5},                     // tick 256: one data byte
                   end_of_track()});
    Bytes t1 = cat({{0x00, 0x91, 64, 90},   // tick 0, after track 0's tick-0 events
                    {0x81, 0x00, 67, 90},   // tick 128, running status, after track 0's tick-128 events
                    {0x60, 0xFF, 0x06, 1, 'm'},  // tick 224: marker
                    {0x20, 0x81, 64, 0},        // tick 256
                   end_of_track(0x10)});         // ends at 272, shifting nothing
    Song s;
    ASSERT_EQ(load(smf(1, 96, {t0, t1}), &s), MIDIFILE_OK);
    EXPECT_EQ(s.f->track_count, 2u);
    // Each delta counts from the event written before it, in either track. The release at tick 128
    // has 128 although a text event lies at tick 64, and the program change at tick 256 has 128
    // although the marker lies at 224. In short form the type byte above a tempo event's 24 bits
    // tells it from a note.
    std::vector<StreamEvent> want = {
        {0, (uint32_t)PLAT_MEVT_TEMPO << 24 | 500000, {}},
        shortev(0, 0x90, 60, 100),
        shortev(0, 0x91, 64, 90),
        shortev(128, 0x80, 60, 0),
        {0, (uint32_t)PLAT_MEVT_TEMPO << 24 | 250000, {}},
        shortev(0, 0x91, 67, 90),
        shortev(128, 0xC0, 5, 0),
        shortev(0, 0x81, 64, 0),
    };
    EXPECT_EQ(flat(stream_all(s.f, 1024)), want);
    // A second pass from the start gives the same.
    EXPECT_EQ(flat(stream_all(s.f, 1024)), want);
}

TEST(MidiFileTest, SkippedEventsPassTheirTimeAcrossBuffers) {
    // Buffers of 24 bytes hold one event each, so the marker's time must
    // reach the next buffer.
    Bytes t = cat({{0x00, 0x90, 60, 100}, {0x30, 0xFF, 0x06, 1, 'm'}, {0x30, 0x80, 60, 0}, {0x10, 0x90, 62, 100},
                   {0x00, 0xFF, 0x01, 0, 0x00, 0xFF, 0x01, 0, 0x05, 0x80, 62, 0},
                  end_of_track()});
    Song s;
    ASSERT_EQ(load(smf(0, 96, {t}), &s), MIDIFILE_OK);
    auto buffers = stream_all(s.f, 24);
    std::vector<StreamEvent> want = {shortev(0, 0x90, 60, 100), shortev(0x60, 0x80, 60, 0),
                                     shortev(0x10, 0x90, 62, 100), shortev(0x05, 0x80, 62, 0)};
    EXPECT_EQ(flat(buffers), want);
    // Shows that the events really were spread over buffers; with all of them in one, no time
    // would have had to cross over.
    for (size_t i = 0; i + 1 < buffers.size(); i++) EXPECT_LE(buffers[i].size(), 1u);
}

TEST(MidiFileTest, LongSysexIsSplitAcrossBuffers) {
    Bytes payload;
    // The bytes 1 to 45 all differ and stay below 0x80, so a lost, doubled or swapped piece shows
    // up in the joined message.
    for (int i = 0; i < 45; i++) payload.push_back((uint8_t)(i + 1));
    payload.push_back(0xF7);
    Bytes t = cat({{0x00, 0x90, 60, 100}, {0x20, 0xF0}, vl((uint32_t)payload.size()), payload,
                   {0x00, 0x80, 60, 0},
                  end_of_track()});
    Song s;
    ASSERT_EQ(load(smf(0, 96, {t}), &s), MIDIFILE_OK);
    auto buffers = stream_all(s.f, 32);  // at most 20 bytes of message per piece
    Bytes joined;
    std::vector<uint32_t> deltas;
    for (auto& b : buffers)
        for (auto& e : b)
            if ((e.event >> 24) == PLAT_MEVT_LONGMSG) {
                joined.insert(joined.end(), e.data.begin(), e.data.end());
                deltas.push_back(e.delta);
                // 32 bytes less the 12 that go before the message data.
                EXPECT_LE(e.data.size(), 20u);
            }
    // The length in the file does not count the leading F0, but the message sent must begin with
    // it.
    EXPECT_EQ(joined, cat({{0xF0}, payload}));
    // F0 and 46 bytes make 47, which at 20 a piece needs at least three.
    ASSERT_GE(deltas.size(), 3u);
    // Only the first piece carries the wait before the message. Repeating it on the others would
    // push the rest of the song back.
    EXPECT_EQ(deltas[0], 0x20u);
    for (size_t i = 1; i < deltas.size(); i++) EXPECT_EQ(deltas[i], 0u);
    // The note after the sysex keeps its time (delta 0 after the sysex).
    auto all = flat(buffers);
    EXPECT_EQ(all.back(), shortev(0, 0x80, 60, 0));

    // Rewound in the middle of the split, the song starts clean.
    std::vector<uint8_t> data(32);
    PlatMidiHdr h{};
    h.data = data.data();
    h.buffer_length = 32;
    midi_FillChaseBuffer(s.f, &h);
    midi_FillBuffer(s.f, &h);
    midi_FillBuffer(s.f, &h);
    // Makes sure the split is still under way, or the rewind below would have nothing to clear.
    ASSERT_NE(s.f->long_event, 0u);
    EXPECT_EQ(midi_FillChaseBuffer(s.f, &h), MIDIFILE_MORE);
    EXPECT_EQ(s.f->long_event, 0u);
    h.buffer_length = 32;
    midi_FillBuffer(s.f, &h);
    auto first = read_stream(h);
    ASSERT_FALSE(first.empty());
    // The opening note comes first, not the rest of the sysex.
    EXPECT_EQ(first[0], shortev(0, 0x90, 60, 100));
}

TEST(MidiFileTest, SongWithoutTracksEndsAtOnce) {
    Song s;
    ASSERT_EQ(load(smf(1, 96, {}), &s), MIDIFILE_OK);
    std::vector<uint8_t> data(64);
    PlatMidiHdr h{};
    h.data = data.data();
    h.buffer_length = 64;
    // The end is already reported by the rewind, before any buffer is filled, and a fill after it
    // gives the same answer with nothing recorded.
    EXPECT_EQ(midi_FillChaseBuffer(s.f, &h), MIDIFILE_END);
    EXPECT_EQ(midi_FillBuffer(s.f, &h), MIDIFILE_END);
    EXPECT_EQ(h.bytes_recorded, 0u);
}

}  // namespace
