// The MIDI stream device: event timing by division and tempo, buffers
// handed back on the device thread, pause, stop, and callbacks that call
// the device again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/plat_midi.h"
#include "platform/platform.h"

namespace {

// Plays hand-built event buffers through a MIDI stream and checks what was played, when, and how
// the buffers come back. Buffer packs events into the memory its header points at, so an object
// has to stay in place while its header is queued. The fixture opens a stream whose callback
// appends, on the device thread, to the Log that the test thread reads. Tests queue buffers with
// out, restart the stream, and move the clock with pass, which lets the device thread catch up
// before results are compared. The last test works without the fixture and covers device and mixer
// queries.
struct Buffer {
    std::vector<uint8_t> data = std::vector<uint8_t>(256);
    PlatMidiHdr hdr{};
    Buffer() {
        hdr.data = data.data();
        hdr.buffer_length = (uint32_t)data.size();
    }
    // Appends one record at bytes_recorded: three 32-bit words (delta ticks, zero, event), then
    // the payload padded to a multiple of four. With 3 payload bytes, (3 + 3) & ~3 gives 4, so the
    // record takes 16 bytes. The caller has to keep the total within the 256 bytes of data.
    void add(uint32_t delta, uint32_t event, std::vector<uint8_t> bytes = {}) {
        uint32_t w[3] = {delta, 0, event};
        std::memcpy(data.data() + hdr.bytes_recorded, w, 12);
        hdr.bytes_recorded += 12;
        if (!bytes.empty()) std::memcpy(data.data() + hdr.bytes_recorded, bytes.data(), bytes.size());
        hdr.bytes_recorded += ((uint32_t)bytes.size() + 3) & ~3u;
    }
};

struct Log {
    // Filled in step with threads: entry i there is the thread that handed back entry i here. Both
    // are plain vectors, so tests read them after waiting for the device to go idle.
    std::vector<PlatMidiHdr*> done;
    std::vector<std::thread::id> threads;
    std::atomic<int> count{0};
    PlatMidiHdr* requeue = nullptr;  // handed out again from the callback, once
    bool close_in_callback = false;
};

void callback(PlatMidiStream s, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
    if (msg != PLAT_MOM_DONE) return;
    Log* log = (Log*)inst;
    PlatMidiHdr* h = (PlatMidiHdr*)p1;
    log->done.push_back(h);
    log->threads.push_back(std::this_thread::get_id());
    if (log->requeue == h) {
        // Cleared before the header goes out again, or its next return would requeue it without
        // end. The header was not unprepared, so it needs no second prepare call.
        log->requeue = nullptr;
        h->bytes_recorded = 0;
        uint32_t w[3] = {96, 0, 0x90 | 62u << 8 | 90u << 16};
        std::memcpy(h->data, w, 12);
        h->bytes_recorded = 12;
        EXPECT_EQ(plat_MidiStreamOut(s, h), PLAT_MIDI_OK);
    } else if (log->close_in_callback) {
        EXPECT_EQ(plat_MidiStreamClose(s), PLAT_MIDI_OK);
    }
    log->count++;
}

class PlatMidiTest : public ::testing::Test {
protected:
    Log log;
    PlatMidiStream s = 0;
    void SetUp() override {
        PlatOptions o;
        o.fast_clock = true;
        ASSERT_TRUE(plat_InitWith(o));
        plat_MidiTestReset();
        PlatMidiTestSetup setup;
        setup.record_events = true;
        plat_MidiTestSetup(setup);
        ASSERT_EQ(plat_MidiStreamOpen(&s, 0, callback, (uintptr_t)&log), PLAT_MIDI_OK);
        ASSERT_EQ(plat_MidiStreamSetTimeDiv(s, 480), PLAT_MIDI_OK);
    }
    // The close result is not checked because one test has already closed the stream from its
    // callback. Closing comes before log is destroyed, since the stream was given its address.
    void TearDown() override {
        plat_MidiStreamClose(s);
        plat_MidiTestReset();
        plat_Shutdown();
    }
    void out(Buffer& b) {
        ASSERT_EQ(plat_MidiOutPrepareHeader(s, &b.hdr), PLAT_MIDI_OK);
        ASSERT_EQ(plat_MidiStreamOut(s, &b.hdr), PLAT_MIDI_OK);
    }
    // Advances in 5 ms steps and waits for the device thread after each one, so events and
    // callbacks due in a step are handled before the clock moves on. A length that is no multiple
    // of 5 is rounded up.
    void pass(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 5) {
            plat_AdvanceClock(5);
            ASSERT_TRUE(plat_MidiWaitIdle(5000));
        }
    }
};

TEST_F(PlatMidiTest, EventsPlayAtTheirTimesAndBuffersComeBackOnTheDeviceThread) {
    uint64_t start = (uint64_t)plat_TimeGetTime() * 1000;
    Buffer a, b;
    a.add(0, 0x90 | 60u << 8 | 100u << 16);         // 0
    a.add(480, 0x80 | 60u << 8);                    // 500 ms at 120 a minute
    // The event type sits in the top byte and its parameter in the low 24 bits: here 250000
    // microseconds for each quarter note.
    a.add(0, PLAT_MEVT_TEMPO << 24 | 250000);       // twice as fast from here
    b.add(480, 0x90 | 64u << 8 | 100u << 16);       // 750 ms
    b.add(240, PLAT_MEVT_LONGMSG << 24 | 3, {0xF0, 0x7E, 0x7F});
    b.add(0, PLAT_MEVT_LONGMSG << 24 | 3, {0x09, 0x01, 0xF7});  // one message in two pieces
    out(a);
    out(b);
    pass(2000);
    EXPECT_TRUE(log.done.empty());  // a stream opens paused
    ASSERT_EQ(plat_MidiStreamRestart(s), PLAT_MIDI_OK);
    // Taken after the restart, as the 2000 ms spent paused must not count towards the event times.
    start = (uint64_t)plat_TimeGetTime() * 1000;
    pass(600);
    ASSERT_EQ(log.done.size(), 1u);
    EXPECT_EQ(log.done[0], &a.hdr);
    EXPECT_TRUE(a.hdr.flags & PLAT_MHDR_DONE);
    EXPECT_FALSE(a.hdr.flags & PLAT_MHDR_INQUEUE);
    EXPECT_NE(log.threads[0], std::this_thread::get_id());
    pass(400);
    ASSERT_EQ(log.done.size(), 2u);
    EXPECT_EQ(log.done[1], &b.hdr);

    auto played = plat_MidiTestPlayed();
    ASSERT_EQ(played.size(), 5u);
    // At 480 ticks a quarter, the first 480 ticks last 500 ms. After the tempo change they last
    // 250 ms, giving 750, and 240 ticks last 125 ms, giving 875. The new tempo carries over from a
    // into b.
    uint64_t want_ms[] = {0, 500, 500, 750, 875};
    for (size_t i = 0; i < played.size(); i++) EXPECT_EQ(played[i].time_us - start, want_ms[i] * 1000) << i;
    EXPECT_EQ(played[3].tick, 960u);
    EXPECT_EQ(played[4].type, PLAT_MEVT_LONGMSG);
    EXPECT_EQ(played[4].bytes, (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
}

// The note-off in a is due at 1000 ms of stream time and the event in b at 2000. Pausing at 400
// leaves 600 ms to the note-off, and the 700 ms after the restart reach 1100, so a is back while b
// is still queued.
TEST_F(PlatMidiTest, PauseHoldsTimeAndStopHandsEverythingBack) {
    Buffer a, b;
    a.add(0, 0x90 | 60u << 8 | 100u << 16);
    a.add(960, 0x80 | 60u << 8);  // at 1 s
    b.add(960, 0x90 | 62u << 8 | 100u << 16);
    out(a);
    out(b);
    ASSERT_EQ(plat_MidiStreamRestart(s), PLAT_MIDI_OK);
    pass(400);
    ASSERT_EQ(plat_MidiStreamPause(s), PLAT_MIDI_OK);
    uint32_t pos = 0;
    ASSERT_EQ(plat_MidiStreamPosition(s, &pos), PLAT_MIDI_OK);
    EXPECT_EQ(pos, 400u);
    pass(3000);
    ASSERT_EQ(plat_MidiStreamPosition(s, &pos), PLAT_MIDI_OK);
    EXPECT_EQ(pos, 400u);
    EXPECT_EQ(plat_MidiTestPlayed().size(), 1u);
    ASSERT_EQ(plat_MidiStreamRestart(s), PLAT_MIDI_OK);
    uint64_t resumed = (uint64_t)plat_TimeGetTime() * 1000;
    pass(700);
    auto played = plat_MidiTestPlayed();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].time_us - resumed, 600000u);  // the 600 ms that were left
    EXPECT_EQ(log.count.load(), 1);

    // A queued buffer cannot be unprepared; stop hands it back.
    EXPECT_EQ(plat_MidiOutUnprepareHeader(s, &b.hdr), PLAT_MIDI_ERR_STILL_PLAYING);
    ASSERT_EQ(plat_MidiStreamStop(s), PLAT_MIDI_OK);
    // The wait gives the device thread time to deliver the callback for b before log is read.
    ASSERT_TRUE(plat_MidiWaitIdle(5000));
    ASSERT_EQ(log.done.size(), 2u);
    EXPECT_EQ(log.done[1], &b.hdr);
    EXPECT_EQ(plat_MidiOutUnprepareHeader(s, &b.hdr), PLAT_MIDI_OK);
    EXPECT_EQ(plat_MidiStreamOut(s, &b.hdr), PLAT_MIDI_ERR_UNPREPARED);
    ASSERT_EQ(plat_MidiStreamPosition(s, &pos), PLAT_MIDI_OK);
    EXPECT_EQ(pos, 0u);
    // Still two: the event in b was dropped by the stop, not played early.
    EXPECT_EQ(plat_MidiTestPlayed().size(), 2u);
    EXPECT_NE(plat_MidiStreamSetTimeDiv(s, 0), PLAT_MIDI_OK);
}

TEST_F(PlatMidiTest, CallbackMayRequeueAndCloseItsOwnStream) {
    Buffer a, b;
    a.add(0, 0x90 | 60u << 8 | 100u << 16);
    b.add(480, 0x80 | 60u << 8);
    log.requeue = &a.hdr;
    out(a);
    out(b);
    ASSERT_EQ(plat_MidiStreamRestart(s), PLAT_MIDI_OK);
    pass(1200);
    // a came back first, went out again behind b, and came back last.
    ASSERT_EQ(log.done.size(), 3u);
    EXPECT_EQ(log.done[0], &a.hdr);
    EXPECT_EQ(log.done[1], &b.hdr);
    EXPECT_EQ(log.done[2], &a.hdr);
    auto played = plat_MidiTestPlayed();
    ASSERT_EQ(played.size(), 3u);
    EXPECT_EQ(played[2].value, 0x90 | 62u << 8 | 90u << 16);
    EXPECT_EQ(played[2].time_us - played[1].time_us, 100000u);  // 96 ticks at 480 a quarter

    // Set once a has come back for the last time, so c is the buffer whose return closes the
    // stream.
    log.close_in_callback = true;
    Buffer c;
    c.add(0, 0x90 | 70u << 8 | 100u << 16);
    out(c);
    pass(100);
    EXPECT_EQ(log.done.size(), 4u);
    EXPECT_EQ(plat_MidiTestOpenStreams(), 0u);
    EXPECT_EQ(plat_MidiStreamOut(s, &c.hdr), PLAT_MIDI_ERR_BAD_HANDLE);
}

TEST(PlatMidiDeviceTest, DevicesAndMixerVolume) {
    plat_MidiTestReset();
    ASSERT_EQ(plat_MidiOutGetNumDevs(), 1u);
    PlatMidiOutCaps caps;
    ASSERT_EQ(plat_MidiOutGetDevCaps(0, &caps), PLAT_MIDI_OK);
    EXPECT_EQ(caps.technology, PLAT_MOD_SYNTH);
    EXPECT_NE(plat_MidiOutGetDevCaps(1, &caps), PLAT_MIDI_OK);
    PlatMidiStream s = 0;
    EXPECT_EQ(plat_MidiStreamOpen(&s, 1, nullptr, 0), PLAT_MIDI_ERR_BAD_DEVICE);

    PlatMixer m = 0;
    ASSERT_EQ(plat_MixerOpen(&m, 0), PLAT_MIDI_OK);
    PlatMixerLine dest, src;
    ASSERT_EQ(plat_MixerGetDestination(m, 0, &dest), PLAT_MIDI_OK);
    EXPECT_EQ(dest.component_type, PLAT_MIXER_DST_SPEAKERS);
    // Sources are numbered from 0, so sources - 1 asks for the last line, which is expected to be
    // the synthesizer.
    ASSERT_EQ(plat_MixerGetSource(m, 0, dest.sources - 1, &src), PLAT_MIDI_OK);
    EXPECT_EQ(src.component_type, PLAT_MIXER_SRC_SYNTHESIZER);
    PlatMixerControl c;
    ASSERT_EQ(plat_MixerGetLineControl(m, src.line_id, PLAT_MIXER_CONTROL_VOLUME, &c), PLAT_MIDI_OK);
    // Above the 16-bit range on purpose: the call succeeds and the value reads back as 65535.
    EXPECT_EQ(plat_MixerSetControlValue(m, c.control_id, 70000), PLAT_MIDI_OK);
    uint32_t v = 0;
    ASSERT_EQ(plat_MixerGetControlValue(m, c.control_id, &v), PLAT_MIDI_OK);
    EXPECT_EQ(v, 65535u);
    EXPECT_EQ(plat_MixerClose(m), PLAT_MIDI_OK);
    EXPECT_EQ(plat_MixerGetControlValue(m, c.control_id, &v), PLAT_MIDI_ERR_BAD_HANDLE);
    plat_MidiTestReset();
}

}  // namespace
