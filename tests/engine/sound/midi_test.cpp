// The music player on the headless stream device: play, loop, pause,
// resume, stop, the music switch, the watchdog, device choice, volume and
// the device's failures.
#include <gtest/gtest.h>

#include "tests/support/scratch.h"

#include <cstdio>
#include <string>

#include "engine/sound/midi.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "tests/support/smf.h"

namespace {

// A song of `notes` quarter notes at 120 beats a minute (0.5 s each).
Bytes scale_song(int notes, uint8_t first_key = 60) {
    // The tempo bytes 07 A1 20 are 500000 microseconds per quarter note.
    Bytes t = {0x00, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20};
    for (int i = 0; i < notes; i++) {
        // Keys climb by one and start over after 100 notes, so a song from key 20 stays within 20
        // to 119, inside MIDI's 0 to 127.
        uint8_t k = (uint8_t)(first_key + i % 100);
        // Each note is released 96 ticks after it starts, one quarter at division 96, and the next
        // starts on that same tick. Note i therefore sounds at i * 0.5 s.
        t = cat({t, {0x00, 0x90, k, 100}, vl(96), {0x80, k, 0}});
    }
    return smf(0, 96, {cat({t, end_of_track()})});
}

// Runs the real player on the headless device with a clock the test moves itself. The device must
// be set up before midi_Init, and the player shut down before the platform goes. What the device
// played is read back through keys_on, which counts from the start of the test and not from the
// last play.
class MidiPlayerTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        PlatOptions o;
        o.headless = true;
        o.fast_clock = true;
        ASSERT_TRUE(plat_InitWith(o));
        plat_MidiTestReset();
        PlatMidiTestSetup setup;
        // Recording must be on for keys_on and the note times to have anything to read.
        setup.record_events = true;
        plat_MidiTestSetup(setup);
        SysTimer.clock_120hz.store(1000);
        dir = plat_MakeTempDir("midiplayer");
        ASSERT_EQ(midi_Init(), 0);
    }
    void TearDown() override {
        midi_Shutdown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        // Midi is global, so the switch, the loop flag and the device choice are put back, or they
        // would reach the next test.
        Midi.music_switch.store(1);
        Midi.loop.store(0);
        Midi.preferred_device = -1;
        plat_MidiTestReset();
        plat_Shutdown();
    }
    std::string song(const char* name, const Bytes& b) {
        std::string p = dir + "/" + name;
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        return p;
    }
    // Lets `ms` of device time pass, letting the device thread catch up.
    void pass(uint32_t ms) {
        // Steps of 10 ms, with a wait after each: the device thread gets to refill and finish
        // before time moves on. One big jump would not give it that chance. A time that is no
        // multiple of 10 is rounded up.
        for (uint32_t t = 0; t < ms; t += 10) {
            plat_AdvanceClock(10);
            ASSERT_TRUE(plat_MidiWaitIdle(5000));
        }
    }
    static std::vector<uint8_t> keys_on() {
        std::vector<uint8_t> k;
        // The low byte of a short message is its status and the next one its key. Velocity is not
        // looked at, which is enough here because scale_song releases notes with 0x80 and not with
        // a silent 0x90.
        for (const PlatMidiPlayed& p : plat_MidiTestPlayed())
            if (p.type == PLAT_MEVT_SHORTMSG && (p.value & 0xF0) == 0x90) k.push_back((uint8_t)(p.value >> 8));
        return k;
    }
    static uint32_t state() { return Midi.player->state.load(); }
};

// Follows one song through its whole life: start, refills, the drain that closes the stream by
// itself, and a second start from the top.
TEST_F(MidiPlayerTest, SongPlaysOnceDrainsAndPlaysAgainFromItsStart) {
    // 100 notes need many buffers: refills happen on the device thread.
    ASSERT_EQ(midi_OpenFile(song("a.mid", scale_song(100, 20)).c_str()), 0);
    Midi.loop.store(0);
    ASSERT_EQ(midi_Play(), 0);
    EXPECT_EQ(state(), MIDI_PLAYING);
    EXPECT_EQ(Midi.started.load(), 1u);
    pass(20000);
    // Both ends count: the notes at 0, 0.5 and so on up to 20.0 s make 41.
    EXPECT_EQ(keys_on().size(), 41u);  // one every 0.5 s, from 0 to 20 s
    // The last note ends at 50 s; 20 + 31 = 51 s is just past it.
    pass(31000);
    EXPECT_EQ(state(), MIDI_OPEN);
    EXPECT_EQ(Midi.started.load(), 0u);
    EXPECT_EQ(plat_MidiTestOpenStreams(), 0u);
    std::vector<uint8_t> first = keys_on();
    ASSERT_EQ(first.size(), 100u);
    for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(first[i], 20 + i);
    // Note times follow the tempo: one every half second.
    std::vector<uint64_t> at;
    for (const PlatMidiPlayed& p : plat_MidiTestPlayed())
        if (p.type == PLAT_MEVT_SHORTMSG && (p.value & 0xF0) == 0x90) at.push_back(p.time_us);
    ASSERT_EQ(at.size(), 100u);
    for (size_t i = 1; i < at.size(); i++) EXPECT_EQ(at[i] - at[i - 1], 500000u) << i;

    EXPECT_EQ(midi_Pause(), -1);  // drained: nothing to pause
    ASSERT_EQ(midi_Play(), 0);
    pass(1100);
    std::vector<uint8_t> again = keys_on();
    // The first 100 keys belong to the first round, so the second one begins at index 100. In 1.1
    // s at least two of its notes have sounded.
    ASSERT_GE(again.size(), 102u);
    EXPECT_EQ(again[100], 20);
    EXPECT_EQ(again[101], 21);
}

// The end of a looping song opens a fresh stream, but the end brought about by midi_Stop must not.
TEST_F(MidiPlayerTest, LoopingSongReplaysOnANewStreamButNotAfterStop) {
    ASSERT_EQ(midi_PlayFile(song("loop.mid", scale_song(4)).c_str(), 1), 0);
    EXPECT_EQ(Midi.loop.load(), 1u);
    // Four notes last 2 s, so 2.5 s reaches into the second round.
    pass(2500);
    EXPECT_EQ(plat_MidiTestStreamsOpened(), 2u);
    EXPECT_EQ(state(), MIDI_PLAYING);
    EXPECT_EQ(Midi.started.load(), 1u);
    std::vector<uint8_t> k = keys_on();
    ASSERT_GE(k.size(), 5u);
    EXPECT_EQ(k[4], 60);  // from the beginning again
    EXPECT_EQ(midi_Stop(), 0);
    EXPECT_EQ(state(), MIDI_OPEN);
    EXPECT_EQ(Midi.started.load(), 0u);
    // No buffer is left with the device once the stop has returned.
    EXPECT_EQ(Midi.player->queued.load(), 0u);
    size_t heard = keys_on().size();
    // Longer than the whole song: a loop set off by the stop would be heard here and open a third
    // stream.
    pass(3000);
    EXPECT_EQ(keys_on().size(), heard);
    EXPECT_EQ(plat_MidiTestStreamsOpened(), 2u);
    EXPECT_EQ(midi_Stop(), 0);  // nothing playing
}

// Pauses are counted: the song moves again only when each midi_Pause has had its midi_Resume, or
// when midi_ResumeAll or a new play clears the count.
TEST_F(MidiPlayerTest, NestedPauseAndResume) {
    ASSERT_EQ(midi_OpenFile(song("p.mid", scale_song(40)).c_str()), 0);
    EXPECT_EQ(midi_Pause(), -1);  // not started
    EXPECT_EQ(midi_Resume(), -1);
    ASSERT_EQ(midi_Play(), 0);
    // Two notes by now, at 0 and 0.5 s; the next is due at 1.0 s.
    pass(600);
    size_t heard = keys_on().size();

    EXPECT_EQ(midi_Pause(), 0);
    EXPECT_EQ(midi_Pause(), 0);
    EXPECT_EQ(state(), MIDI_PAUSED);
    pass(2000);
    EXPECT_EQ(keys_on().size(), heard);  // time stands still
    // The count goes from 2 to 1, so the song stays paused.
    EXPECT_EQ(midi_Resume(), 0);
    EXPECT_EQ(state(), MIDI_PAUSED);
    EXPECT_EQ(midi_Resume(), 0);
    EXPECT_EQ(state(), MIDI_PLAYING);
    pass(600);
    // 600 ms before the pause and 600 after it make 1.2 s of song time, which adds just the note
    // at 1.0 s.
    EXPECT_EQ(keys_on().size(), heard + 1);

    for (int i = 0; i < 3; i++) midi_Pause();
    // Takes back all three pauses with one call.
    EXPECT_EQ(midi_ResumeAll(), 0);
    EXPECT_EQ(Midi.pause_count.load(), 0);
    EXPECT_EQ(state(), MIDI_PLAYING);

    // A resume with nothing paused leaves the count at 0, so the next
    // pause still pauses.
    EXPECT_EQ(midi_Resume(), -1);
    EXPECT_EQ(Midi.pause_count.load(), 0);
    EXPECT_EQ(midi_Pause(), 0);
    EXPECT_EQ(state(), MIDI_PAUSED);

    // Play on a paused song plays it from its beginning, unpaused.
    ASSERT_EQ(midi_Play(), 0);
    EXPECT_EQ(state(), MIDI_PLAYING);
    EXPECT_EQ(Midi.pause_count.load(), 0);
    pass(100);
    EXPECT_EQ(keys_on().back(), 60);
}

// Music switched off holds a playing song as a pause does, and switching it on resumes only a song
// that was held. While it is off, midi_Play reports success but starts nothing.
TEST_F(MidiPlayerTest, MusicSwitchPausesAndComesBackOn) {
    ASSERT_EQ(midi_PlayFile(song("s.mid", scale_song(40)).c_str(), 1), 0);
    pass(300);
    midi_SetMusicOn(0);
    EXPECT_EQ(state(), MIDI_PAUSED);
    EXPECT_EQ(midi_Play(), 0);  // plays nothing
    EXPECT_EQ(state(), MIDI_PAUSED);
    size_t heard = keys_on().size();
    pass(1000);
    EXPECT_EQ(keys_on().size(), heard);
    midi_SetMusicOn(1);
    EXPECT_EQ(state(), MIDI_PLAYING);
    // The song was held at 0.3 s, so its next note comes 0.2 s after the switch.
    pass(600);
    EXPECT_GT(keys_on().size(), heard);

    // Switched off again, opening another song ends the paused one.
    midi_SetMusicOn(0);
    // Opening a file ends the song before it, and its stream is closed even though that song was
    // paused.
    ASSERT_EQ(midi_OpenFile(song("t.mid", scale_song(3)).c_str()), 0);
    EXPECT_EQ(state(), MIDI_OPEN);
    EXPECT_EQ(plat_MidiTestOpenStreams(), 0u);
    EXPECT_EQ(midi_Play(), 0);
    EXPECT_EQ(state(), MIDI_OPEN);
    midi_SetMusicOn(1);
    EXPECT_EQ(state(), MIDI_OPEN);  // nothing was paused by the switch
    EXPECT_EQ(midi_Play(), 0);
    EXPECT_EQ(state(), MIDI_PLAYING);
}

// midi_Idle restarts a song only if it is playing, looping and has shown no movement for longer
// than the limit. Each condition is taken away in turn below.
TEST_F(MidiPlayerTest, WatchdogRestartsOnlyAHungLoopingSong) {
    ASSERT_EQ(midi_PlayFile(song("w.mid", scale_song(60)).c_str(), 1), 0);
    uint32_t refill = Midi.last_refill.load();

    // The device hangs: nothing moves for 20 s.
    plat_MidiTestStall(true);
    // Exactly at the limit is not yet too long; one unit more is.
    SysTimer.clock_120hz.store(refill + MIDI_WATCHDOG_UNITS);
    EXPECT_EQ(midi_Idle(), 0);
    EXPECT_EQ(plat_MidiTestStreamsOpened(), 1u);
    SysTimer.clock_120hz.store(refill + MIDI_WATCHDOG_UNITS + 1);
    EXPECT_EQ(midi_Idle(), 1);
    EXPECT_EQ(plat_MidiTestStreamsOpened(), 2u);
    EXPECT_EQ(state(), MIDI_PLAYING);
    plat_MidiTestStall(false);

    // A slow song whose stream still moves is left alone.
    pass(300);
    // Read again, because the restart and the playing since then may have moved it.
    refill = Midi.last_refill.load();
    SysTimer.clock_120hz.store(refill + 3000);
    EXPECT_EQ(midi_Idle(), 0);
    EXPECT_EQ(plat_MidiTestStreamsOpened(), 2u);
    // On finding movement, midi_Idle takes the present clock as the last refill, so the next
    // silence is measured from here.
    EXPECT_EQ(Midi.last_refill.load(), refill + 3000);

    // Paused, or not looping: never restarted.
    plat_MidiTestStall(true);
    midi_Pause();
    SysTimer.clock_120hz.store(refill + 9000);
    EXPECT_EQ(midi_Idle(), 0);
    midi_Resume();
    Midi.loop.store(0);
    SysTimer.clock_120hz.store(refill + 20000);
    EXPECT_EQ(midi_Idle(), 0);
    EXPECT_EQ(plat_MidiTestStreamsOpened(), 2u);
}

// The order of choice is the preferred device if it is there, then the mapper, a synthesizer, FM,
// and at last device 0.
TEST_F(MidiPlayerTest, DeviceChoice) {
    using D = PlatMidiTestSetup::Device;
    struct Row {
        const char* what;
        std::vector<D> devices;
        // An index into devices; -1 is no preference, and 7 in the table names a device that is
        // not there.
        int32_t preferred;
        uint32_t chosen;
    } rows[] = {
        {"preferred port", {{"port", PLAT_MOD_MIDIPORT, false}, {"map", PLAT_MOD_MAPPER, false}}, 0, 0},
        {"no preference: mapper", {{"port", PLAT_MOD_MIDIPORT, false}, {"fm", PLAT_MOD_FMSYNTH, false},
                                   {"synth", PLAT_MOD_SYNTH, false}, {"map", PLAT_MOD_MAPPER, false}}, -1, 3},
        {"absent preference: synth", {{"port", PLAT_MOD_MIDIPORT, false}, {"fm", PLAT_MOD_FMSYNTH, false},
                                      {"synth", PLAT_MOD_SYNTH, false}}, 7, 2},
        {"then FM", {{"port", PLAT_MOD_MIDIPORT, false}, {"fm", PLAT_MOD_FMSYNTH, false}}, -1, 1},
        {"then device 0", {{"sq", PLAT_MOD_SQSYNTH, false}, {"port", PLAT_MOD_MIDIPORT, false}}, -1, 0},
        {"a device that cannot be asked is left out", {{"map", PLAT_MOD_MAPPER, true}, {"fm", PLAT_MOD_FMSYNTH, false}},
         -1, 1},
    };
    for (const Row& r : rows) {
        // The player has to be initialised anew to see a row's devices, because a second midi_Init
        // without a shutdown changes nothing.
        midi_Shutdown();
        PlatMidiTestSetup setup;
        setup.devices = r.devices;
        plat_MidiTestSetup(setup);
        ASSERT_EQ(midi_Init(), 0);
        midi_SetDevice(r.preferred);
        EXPECT_EQ(midi_ChooseDevice(), r.chosen) << r.what;
    }
    // What the last row left: device 0 could not be asked, so the list holds one entry, which
    // keeps the device's own number 1 and not its place in the list.
    EXPECT_STREQ(Midi.device_head->text, "1 fm (FM)");
    EXPECT_EQ(Midi.device_count, 1u);
    EXPECT_EQ(midi_Init(), 0);  // already: nothing changes
    EXPECT_EQ(Midi.device_count, 1u);
}

TEST_F(MidiPlayerTest, VolumeIsClampedAndNeedsASynthesizerFader) {
    struct Row {
        int32_t set;
        int32_t read;
    } rows[] = {{-5, 0}, {0, 0}, {1234, 1234}, {65535, 65535}, {70000, 65535}};
    // Values out of range are brought to 0 or 65535 and still count as success: -5 reads back as
    // 0, and 70000 as 65535.
    for (const Row& r : rows) {
        EXPECT_EQ(midi_SetVolume(r.set), 0) << r.set;
        EXPECT_EQ(midi_GetVolume(), r.read) << r.set;
    }
    struct Broken {
        const char* what;
        PlatMidiTestSetup setup;
    } broken[] = {{"no mixer", {}}, {"no synthesizer line", {}}, {"disabled", {}}, {"not a fader", {}}, {"fails", {}}};
    // Each entry breaks one thing only, and any one of them must make both reading and setting
    // fail.
    broken[0].setup.mixer_absent = true;
    broken[1].setup.no_synth_line = true;
    broken[2].setup.control_disabled = true;
    broken[3].setup.control_not_fader = true;
    broken[4].setup.value_fail = true;
    for (const Broken& b : broken) {
        plat_MidiTestSetup(b.setup);
        EXPECT_EQ(midi_GetVolume(), -1) << b.what;
        EXPECT_EQ(midi_SetVolume(100), -1) << b.what;
    }
    plat_MidiTestSetup(PlatMidiTestSetup{});
    // 65535 is what the last row of the first table set.
    EXPECT_EQ(midi_GetVolume(), 65535);  // the failed writes changed nothing
}

// Wherever a start fails, the player must come back to an open song that has not started, ready
// for another play.
TEST_F(MidiPlayerTest, FailedStartsLeaveTheSongOpen) {
    ASSERT_EQ(midi_OpenFile(song("f.mid", scale_song(8)).c_str()), 0);
    struct Row {
        const char* what;
        PlatMidiOp op;
    } rows[] = {{"open", PlatMidiOp::Open}, {"time division", PlatMidiOp::TimeDiv},
                {"prepare", PlatMidiOp::Prepare}, {"hand-over of a buffer", PlatMidiOp::Out}};
    for (const Row& r : rows) {
        // For Out the second call fails, so the device already holds one buffer when the start
        // gives up; the other steps fail at their first call.
        plat_MidiTestFailNth(r.op, r.op == PlatMidiOp::Out ? 2 : 1);
        EXPECT_EQ(midi_Play(), -1) << r.what;
        EXPECT_EQ(state(), MIDI_OPEN) << r.what;
        EXPECT_EQ(Midi.started.load(), 0u) << r.what;
        // The next play works, resetting any stream left open.
        ASSERT_EQ(midi_Play(), 0) << r.what;
        pass(200);
        // Within 200 ms only the first note can sound, so key 60 shows a start from the beginning.
        EXPECT_EQ(keys_on().back(), 60) << r.what;
        EXPECT_EQ(midi_Stop(), 0);
    }
    EXPECT_EQ(plat_MidiTestOpenStreams(), 0u);

    // A song without tracks opens but does not play.
    ASSERT_EQ(midi_OpenFile(song("empty.mid", smf(1, 96, {})).c_str()), 0);
    EXPECT_EQ(midi_Play(), -1);
    EXPECT_EQ(state(), MIDI_OPEN);
    // A file that does not load leaves no song.
    EXPECT_EQ(midi_OpenFile((dir + "/absent.mid").c_str()), -1);
    EXPECT_EQ(state(), MIDI_NO_SONG);
    EXPECT_EQ(midi_OpenFile(nullptr), -1);
    // Closing is fine with no song open.
    EXPECT_EQ(midi_CloseFile(), 0);
}

TEST_F(MidiPlayerTest, RefusedHandOverDuringPlayStopsWithoutLooping) {
    // More than the four buffers hold, so the first refill has to be handed over.
    // The start hands over the start buffer and the four buffers; the sixth
    // hand-over is the first refill, on the device's thread.
    plat_MidiTestFailNth(PlatMidiOp::Out, 6);
    // The start itself succeeds, since its five hand-overs all go through; the failure comes
    // later, while the song plays.
    ASSERT_EQ(midi_PlayFile(song("h.mid", scale_song(200, 20)).c_str(), 1), 0);
    // The whole song would last 100 s, so at 90 s it can only be over because the refused refill
    // cut it short.
    pass(90000);
    EXPECT_EQ(state(), MIDI_OPEN);
    EXPECT_EQ(Midi.started.load(), 0u);
    // Still the first stream: an end caused by a failure does not loop, even with the loop flag
    // set.
    EXPECT_EQ(plat_MidiTestStreamsOpened(), 1u);
    EXPECT_EQ(plat_MidiTestOpenStreams(), 0u);
}

// Unlike the earlier steps of a start, a failed restart leaves the state at playing with nothing
// started. That is what lets midi_Idle try again, provided the song loops.
TEST_F(MidiPlayerTest, FailedRestartIsCaughtByTheWatchdog) {
    ASSERT_EQ(midi_OpenFile(song("r.mid", scale_song(8)).c_str()), 0);
    Midi.loop.store(1);
    plat_MidiTestFailNth(PlatMidiOp::Restart, 1);
    EXPECT_EQ(midi_Play(), -1);
    EXPECT_EQ(state(), MIDI_PLAYING);
    EXPECT_EQ(Midi.started.load(), 0u);
    SysTimer.clock_120hz.store(Midi.last_refill.load() + MIDI_WATCHDOG_UNITS + 1);
    EXPECT_EQ(midi_Idle(), 1);
    EXPECT_EQ(Midi.started.load(), 1u);
    pass(100);
    EXPECT_EQ(keys_on().back(), 60);
}

TEST_F(MidiPlayerTest, RefusedStopLetsTheSongDrain) {
    ASSERT_EQ(midi_PlayFile(song("x.mid", scale_song(8)).c_str(), 0), 0);
    // The device refuses to stop, so the player can only wait for the buffers it has handed over.
    plat_MidiTestFailNth(PlatMidiOp::Stop, 1);
    EXPECT_EQ(midi_Stop(), -1);  // refused: the song drains
    EXPECT_EQ(state(), MIDI_STOPPING);
    // Eight notes last 4 s, so the drain is over after 5 s and has closed the stream.
    pass(5000);
    EXPECT_EQ(state(), MIDI_OPEN);
    EXPECT_EQ(plat_MidiTestOpenStreams(), 0u);
    EXPECT_EQ(midi_CloseFile(), 0);
    EXPECT_EQ(state(), MIDI_NO_SONG);
}

}  // namespace
