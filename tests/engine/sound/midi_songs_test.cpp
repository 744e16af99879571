// The game's own songs, as the data build leaves them in the game folder:
// each loads, is a short piece for several instruments with drums, and
// leaves no note hanging (the looping ones come round cleanly).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "engine/sound/midifile.h"
#include "tests/support/smf.h"

namespace {

// Streams each song as the player would and measures it from its events, so length, channels and
// hanging notes are checked on what the device would be given.
TEST(MidiSongsTest, EveryDefaultSongIsAShortPieceWithDrums) {
    const char* songs[] = {"gmenu1.mid", "gmenu2.mid", "gmedal1.mid", "ggame1.mid",
                           "ggame2.mid", "ggame3.mid", "gwin.mid",    "GLOSE.MID"};
    for (const char* name : songs) {
        std::string path = std::string(GYRFIN_GAME_DIR) + "/" + name;
        MidiFile* f = nullptr;
        ASSERT_EQ(midi_LoadFile(path.c_str(), &f), MIDIFILE_OK) << name;
        std::vector<uint8_t> data(1024);
        PlatMidiHdr h{};
        h.data = data.data();
        h.buffer_length = 1024;
        ASSERT_EQ(midi_FillChaseBuffer(f, &h), MIDIFILE_MORE);
        // Microseconds per quarter note; 500000 is the MIDI default until a tempo event comes.
        double seconds = 0, tempo = 500000;
        std::set<int> channels;
        std::map<int, int> sounding;  // channel << 8 | key: notes on
        int notes = 0, sysex = 0;
        // The fill that returns MIDIFILE_END may still carry events, so each buffer is read before
        // the result ends the loop.
        for (int r = MIDIFILE_MORE; r == MIDIFILE_MORE;) {
            r = midi_FillBuffer(f, &h);
            for (const StreamEvent& e : read_stream(h)) {
                // Ticks to seconds: 96 ticks at division 96 and tempo 500000 are 0.5 s. This comes
                // before the tempo is changed, since a tempo event's own delta still runs at the
                // old tempo.
                seconds += e.delta * tempo / f->division / 1e6;
                uint32_t type = e.event >> 24, p = e.event & 0xFFFFFF;
                if (type == PLAT_MEVT_TEMPO) tempo = p;
                if (type == PLAT_MEVT_LONGMSG) sysex++;
                if (type != PLAT_MEVT_SHORTMSG) continue;
                int status = p & 0xF0, ch = p & 0x0F, key = (p >> 8) & 0x7F, vel = (p >> 16) & 0x7F;
                if (status == 0x90 && vel > 0) {
                    channels.insert(ch);
                    sounding[ch << 8 | key]++;
                    notes++;
                } else if (status == 0x80 || (status == 0x90 && vel == 0)) {
                    sounding[ch << 8 | key]--;
                }
            }
        }
        EXPECT_GE(channels.size(), 4u) << name;
        // Channel 9, counted from 0, is General MIDI's percussion channel.
        EXPECT_TRUE(channels.count(9)) << name << ": no drums";
        EXPECT_GE(notes, 60) << name;
        EXPECT_GE(seconds, 10.0) << name;
        EXPECT_LE(seconds, 60.0) << name;
        EXPECT_EQ(sysex, 1) << name;  // the synthesizer's reset
        // A count above 0 is a note left on, one below 0 a release without its note.
        for (auto [k, n] : sounding) EXPECT_EQ(n, 0) << name << ": note " << (k & 0x7F) << " left on";
        midi_FreeFile(f);
    }
}

}  // namespace
