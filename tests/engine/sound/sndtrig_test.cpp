// Sound-trigger banks: loading, trigger look-up, play by name, the volume
// threshold and repeat limit, completion notices, and damaged banks.
#include <gtest/gtest.h>

#include "tests/support/scratch.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <thread>

#include "engine/files/file.h"
#include "engine/files/pff.h"
#include "engine/files/pff_write.h"
#include "engine/memory/mem.h"
#include "engine/sound/audio.h"
#include "engine/sound/sndtrig.h"
#include "engine/sound/sound3d.h"
#include "engine/system/app.h"
#include "platform/plat_audio.h"
#include "tests/support/headless.h"
#include "tools/pwfpack/pwf_writer.h"

namespace {

// Builds a square wave that flips every 20 samples, so at 22050 Hz one period is 40 samples, about
// 551 Hz. The lengths set the playing times the tests wait for: 200 samples last about 9 ms, 20000
// about 907 ms.
std::vector<uint8_t> tone(size_t n) {
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; i++) s[i] = (int16_t)((i / 20) % 2 ? 12000 : -12000);
    return pwf_MakeWav16(22050, s);
}

// Three sounds (the first "DUP" has no data), triggers with two equal keys.
std::vector<uint8_t> fixture_bank() {
    // The order is part of the fixture: the triggers below name sounds by index, and the tests
    // look into sounds[2] for SHORT and sounds[3] for LONG.
    std::vector<PwfSound> s = {
        {"DUP", {}, 0},             // 0: no data
        {"DUP", tone(300), 0},      // 1: same name, with data
        {"SHORT", tone(200), 0},    // 2: volume 0 means 255
        {"LONG", tone(20000), 128}, // 3
    };
    // Each row holds three keys and then the index of a sound. The two rows with keys 1, 2, 5 lead
    // to different sounds, 2 and 3, so the sound that gets loaded tells which row was taken.
    std::vector<PwfTrigger> t = {
        {1, 2, 5, 2}, {1, 2, 5, 3},  // equal keys: the first wins
        {7, 7, 7, 0},                // a sound without data
        {4, 0, 1, 3},
    };
    return pwf_Build(s, t);
}

struct Finished {
    int calls = 0;
    uintptr_t arg = 0;
    std::thread::id thread;
};
// One slot per notice argument. finished() uses the argument directly as the index, so an event's
// arg must stay between 0 and 3; giving each play its own number shows which plays have reported,
// and how often.
Finished g_fin[4];
void finished(uintptr_t arg) {
    g_fin[arg].calls++;
    g_fin[arg].arg = arg;
    // Recorded so that a test with a real mixing thread can tell where the routine was run.
    g_fin[arg].thread = std::this_thread::get_id();
}

class BankTest : public ::testing::Test {
protected:
    std::string dir, path, path2;
    void* anchor = nullptr;
    // Brings the layers up from the bottom: window, memory, scratch arena, files, and audio last.
    // TearDown goes the other way for banks, audio and memory, and closes the window at the end.
    void SetUp() override {
        ASSERT_TRUE(test_OpenGameWindow());
        mem_Init();
        // Plays that report their end load into scratch: its own arena,
        // whatever an earlier test left.
        SysMgr.scratch_arena_size = 1 << 20;
        ASSERT_EQ(mem_InitScratch(), 0);
        file_Init();
        anchor = mem_Alloc(0, 4, 0, "SOUND TEST ANCHOR");  // samples stay in the arena, as a screen's do
        audio_InitEx(0);
        ASSERT_EQ(Audio.enabled.load(), 1u);
        dir = plat_MakeTempDir("gyrfin-bank");
        path = dir + "/test.pwf";
        path2 = dir + "/other.pwf";
        ASSERT_TRUE(plat_WriteFileAtomic(path.c_str(), fixture_bank()));
        ASSERT_TRUE(plat_WriteFileAtomic(path2.c_str(), fixture_bank()));
        // The slots are global and outlive a test, so counts left by an earlier one would be added
        // to this one's.
        for (Finished& f : g_fin) f = Finished{};
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so a directory that can't be removed does
        // not stop the rest of the clean-up.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        // Both banks are unloaded whatever the test did with them, before audio closes and the
        // arenas are released. Some tests have already unloaded a bank or never loaded it, so
        // unloading must accept an empty bank.
        sndtrig_UnloadBank(&MainSoundBank);
        sndtrig_UnloadBank(&CampaignSoundBank);
        audio_Close();
        mem_FreeFromAnchor(anchor);
        mem_ScratchReset();
        test_Close();
    }
    // Starts from an all-zero event, so flags, routine and arg are off unless a test sets them.
    // Plays by name pass zero keys, since the name picks the sound.
    static SoundEvent event(uint16_t k1, uint16_t k2, uint16_t k3, uint32_t volume = 255) {
        SoundEvent e{};
        e.volume = volume;
        e.voice = -1;
        e.key1 = k1;
        e.key2 = k2;
        e.key3 = k3;
        return e;
    }
    // Moves the clock by hand in 5 ms steps and pumps messages after each, because completion
    // notices reach their routine through the pump. A time that is no multiple of 5 is rounded up:
    // 12 ms runs as 15.
    void run_for(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 5) {
            plat_AdvanceClock(5);
            sys_PumpMessages();
        }
    }
};

TEST_F(BankTest, LoadsAndLooksUpTriggersAndNames) {
    SoundBank& b = MainSoundBank;
    ASSERT_EQ(sndtrig_LoadBank(path.c_str(), &b), 1);
    EXPECT_EQ(b.sound_count, 4u);
    EXPECT_EQ(b.trigger_count, 4u);
    EXPECT_EQ(b.sets, nullptr);
    struct Row {
        const char* what;
        uint16_t k1, k2, k3;
        int expect;  // 1 plays, 0 nothing, -1 no trigger
        int loaded;  // the sound index that is loaded afterwards, or -1
    } rows[] = {
        {"the first of two equal triggers", 1, 2, 5, 1, 2},
        {"no wildcard", 1, 2, 0, -1, -1},
        {"unknown keys", 9, 9, 9, -1, -1},
        {"a sound without data", 7, 7, 7, 0, -1},
    };
    for (const Row& r : rows) {
        // Clears only the bank's marks and frees nothing, so that after the play the loaded flags
        // show what this row loaded and not what an earlier one did.
        for (uint32_t i = 0; i < b.sound_count; i++) b.sounds[i].loaded = 0, b.sounds[i].sample = nullptr;
        SoundEvent e = event(r.k1, r.k2, r.k3);
        int32_t got = sndtrig_Play(&e, &b);
        // A successful play returns some positive number whose value doesn't matter here, so it is
        // folded to 1. Zero and -1 are compared exactly, since they tell a trigger without a
        // playable sound from a missing trigger.
        EXPECT_EQ(got > 0 ? 1 : got, r.expect) << r.what;
        for (uint32_t i = 0; i < b.sound_count; i++)
            EXPECT_EQ(b.sounds[i].loaded, (int)i == r.loaded ? 1 : 0) << r.what << " sound " << i;
    }
    // The search stops at the first record with the name. Sound 1 is also called DUP and has data,
    // but it is not tried in place of the empty one.
    EXPECT_EQ(sndtrig_FindSound("DUP", &b), nullptr) << "the first record of the name has no data";
    SoundEvent e = event(0, 0, 0);
    EXPECT_EQ(sndtrig_PlayByName("DUP", &e, &b), 0);
    EXPECT_EQ(sndtrig_PlayByName("long", &e, &b), 0) << "names are case-sensitive";
    EXPECT_GT(sndtrig_PlayByName("LONG", &e, &b), 0);
    EXPECT_EQ(sndtrig_Play(nullptr, &b), 0);
    // Preloading marks and loads by name.
    EXPECT_EQ(sndtrig_MarkPreload("SHORT", &b), 1);
    EXPECT_EQ(sndtrig_MarkPreload("NONE", &b), 0);
    // Clears the mark in case SHORT is loaded already, so that the next call has to load it and
    // counts exactly one sound.
    b.sounds[2].loaded = 0;
    EXPECT_EQ(sndtrig_LoadMarkedSounds(&b), 1u);
    EXPECT_EQ(b.sounds[2].loaded, 1);
    // LONG was loaded by the play above, so this also covers asking for a sound that is already in
    // memory.
    EXPECT_NE(sndtrig_LoadSound("LONG", &b), nullptr);
}

TEST_F(BankTest, VolumeThresholdAndRepeatLimit) {
    SoundBank& b = MainSoundBank;
    ASSERT_EQ(sndtrig_LoadBank(path.c_str(), &b), 1);
    // The threshold is inclusive and is compared with the product of both volumes after the shift.
    // The shift cuts off the fraction, so event volume 32 with sound volume 255 gives 8160 >> 8 =
    // 31 and stays silent, while 33 gives 32 and plays.
    sndtrig_SetMinVolume(32, &b);
    struct Row {
        uint32_t event_volume;
        const char* name;  // SHORT has volume 0 (= 255), LONG 128
        bool plays;
    } rows[] = {
        {255, "SHORT", true}, // 255 * 255 >> 8 = 254
        {31, "SHORT", false}, // 30
        {32, "SHORT", false}, // 31
        {33, "SHORT", true},  // 32
        {64, "LONG", true},   // 32
        {63, "LONG", false},  // 31
    };
    for (const Row& r : rows) {
        SoundEvent e = event(0, 0, 0, r.event_volume);
        int32_t got = sndtrig_PlayByName(r.name, &e, &b);
        EXPECT_EQ(got > 0, r.plays) << r.event_volume << " " << r.name;
        if (!r.plays) {
            // A play that is too quiet returns 0, the same as one with nothing to play; only the
            // repeat limit further down answers -1.
            EXPECT_EQ(got, 0);
        }
    }
    // No clock time passes in this test, so the LONG play from the rows would still hold a voice
    // and count towards the repeat limit set below.
    audio_StopAll();
    sndtrig_SetMinVolume(0, &b);
    sndtrig_SetMaxRepeats(3, &b);
    // These keys lead to sound 3, LONG. With the limit at 3, three plays overlap and the fourth is
    // refused; the flag set afterwards lets one more through while the three are still running.
    SoundEvent e = event(4, 0, 1);
    for (int i = 0; i < 3; i++) EXPECT_GT(sndtrig_Play(&e, &b), 0) << i;
    EXPECT_EQ(sndtrig_Play(&e, &b), -1) << "a fourth play of the sample";
    e.flags = SNDTRIG_IGNORE_REPEATS;
    EXPECT_GT(sndtrig_Play(&e, &b), 0);
}

TEST_F(BankTest, NotifyPlaysReportOnceEachAndFreeTheirScratchCopy) {
    SoundBank& b = MainSoundBank;
    ASSERT_EQ(sndtrig_LoadBank(path.c_str(), &b), 1);
    SoundEvent e = event(0, 0, 0);
    e.flags = SNDTRIG_NOTIFY;
    e.routine = finished;
    e.arg = 1;
    ASSERT_GT(sndtrig_PlayByName("SHORT", &e, &b), 0);
    // A play with a notice puts its sample in the scratch arena and marks the sound, so that the
    // memory can be given back once the playing ends.
    EXPECT_EQ(b.sounds[2].scratch, 1) << "a scratch copy";
    e.arg = 2;  // a second play of the same sound keeps its own routine
    ASSERT_GT(sndtrig_PlayByName("SHORT", &e, &b), 0);
    // Three voices now share one scratch copy. The one without a routine has nobody to tell, but
    // its end still counts before the copy may be freed.
    e.routine = nullptr;  // and one without a routine
    ASSERT_GT(sndtrig_PlayByName("SHORT", &e, &b), 0);
    // SHORT lasts about 9 ms, so 600 ms leaves ample time for all three voices to end and for
    // their notices to be pumped.
    run_for(600);
    EXPECT_EQ(g_fin[1].calls, 1);
    EXPECT_EQ(g_fin[2].calls, 1);
    EXPECT_EQ(b.sounds[2].loaded, 0) << "given back when its last voice ended";
    EXPECT_EQ(b.sounds[2].sample, nullptr);
    // The next play loads it again.
    SoundEvent plain = event(0, 0, 0);
    EXPECT_GT(sndtrig_PlayByName("SHORT", &plain, &b), 0);
    EXPECT_EQ(b.sounds[2].loaded, 1);
}

TEST_F(BankTest, NoticesSurviveTheOtherBankAndChannelStops) {
    ASSERT_EQ(sndtrig_LoadBank(path.c_str(), &MainSoundBank), 1);
    ASSERT_EQ(sndtrig_LoadBank(path2.c_str(), &CampaignSoundBank), 1);
    SoundEvent e = event(0, 0, 0);
    e.flags = SNDTRIG_NOTIFY;
    e.routine = finished;
    e.arg = 1;
    // LONG runs for about 907 ms. The steps below add up to 400 ms before its notice is checked as
    // absent, and to 1600 ms before it is checked as delivered.
    ASSERT_GT(sndtrig_PlayByName("LONG", &e, &CampaignSoundBank), 0);
    // Unloading the menu bank leaves the campaign bank's notices on.
    sndtrig_UnloadBank(&MainSoundBank);
    // A play on a 3D channel's voice, cut by the channel's stop, still reports.
    e.arg = 2;
    e.voice = 7;
    ASSERT_GT(sndtrig_PlayByName("LONG", &e, &CampaignSoundBank), 0);
    run_for(50);
    // Puts the channel's own sound on voice 7, where the event play is still running, and stops it
    // 50 ms later. The play loses its voice without reaching its end, yet it owes its caller
    // exactly one notice.
    Mixer_StartChannel(7, CampaignSoundBank.sounds[3].sample, 0, 100, 0);
    run_for(50);
    Mixer_StopChannel(7);
    run_for(300);
    EXPECT_EQ(g_fin[2].calls, 1) << "the channel stop cut it short";
    EXPECT_EQ(g_fin[1].calls, 0) << "still playing";
    run_for(1200);
    EXPECT_EQ(g_fin[1].calls, 1);
    // A bank unloaded while its sound plays cancels the notice, safely.
    e.arg = 3;
    e.voice = -1;
    ASSERT_GT(sndtrig_PlayByName("LONG", &e, &CampaignSoundBank), 0);
    // The voice is cut off together with its pending notice. The 1500 ms that follow outlast the
    // whole sound, so a notice that was merely late would show up as a call.
    sndtrig_UnloadBank(&CampaignSoundBank);
    run_for(1500);
    EXPECT_EQ(g_fin[3].calls, 0);
    // Stopping everything ends a waiting sound with its notice.
    ASSERT_EQ(sndtrig_LoadBank(path.c_str(), &MainSoundBank), 1);
    // Zero is an argument like any other and must reach the routine unchanged; here it picks slot
    // 0.
    e.arg = 0;
    ASSERT_GT(sndtrig_PlayByName("LONG", &e, &MainSoundBank), 0);
    audio_StopAll();
    // Far shorter than the sound itself, so a notice that arrives within this time comes from the
    // stop and not from the natural end.
    run_for(50);
    EXPECT_EQ(g_fin[0].calls, 1);
}

// What a game module's start does to the scratch arena: every voice stops,
// then every scratch block goes at once, and new ones take their place.
uint8_t* reset_scratch_and_fill(uint32_t size) {
    audio_StopAll();
    mem_ScratchReset();
    uint8_t* other = (uint8_t*)mem_ScratchAlloc(size);
    if (other) std::memset(other, 0xFF, size);
    return other;
}

bool all_bytes(const uint8_t* p, uint32_t n, uint8_t v) {
    for (uint32_t i = 0; i < n; i++)
        if (p[i] != v) return false;
    return true;
}

TEST_F(BankTest, ASoundCachedInScratchIsLoadedAgainAfterAScratchReset) {
    SoundBank& b = MainSoundBank;
    ASSERT_EQ(sndtrig_LoadBank(path.c_str(), &b), 1);
    SoundEvent e = event(0, 0, 0);
    e.flags = SNDTRIG_NOTIFY;
    e.routine = finished;
    e.arg = 1;
    ASSERT_GT(sndtrig_PlayByName("LONG", &e, &b), 0);
    ASSERT_EQ(b.sounds[3].scratch, 1);
    const uint32_t size = b.sounds[3].data_size;
    uint8_t* other = reset_scratch_and_fill(size);
    ASSERT_NE(other, nullptr);
    // Played again before the stopped play's notice has come in: the bank
    // must not take the other block for its sample.
    e.arg = 2;
    plat_AudioClearCapture();
    ASSERT_GT(sndtrig_PlayByName("LONG", &e, &b), 0);
    const uint8_t* sample = (const uint8_t*)b.sounds[3].sample;
    ASSERT_NE(sample, nullptr);
    // The two blocks must not overlap: the sample starts at or behind the end of the other block,
    // or its first 16 bytes end before that block begins.
    EXPECT_TRUE(sample >= other + size || sample + 16 <= other) << "the sample lies in another scratch block";
    EXPECT_EQ(std::memcmp(sample, "SAMP", 4), 0);
    // The capture was cleared just before the play, so whatever is heard in these 400 ms comes
    // from the reloaded sample.
    run_for(400);
    const std::vector<int16_t>& c = plat_AudioCaptured();
    int peak = 0;
    for (int16_t v : c) peak = std::max(peak, std::abs((int)v));
    EXPECT_GT(peak, 4000) << "the sound plays after the reset";
    run_for(1500);
    EXPECT_EQ(g_fin[1].calls, 1);
    EXPECT_EQ(g_fin[2].calls, 1);
    EXPECT_EQ(b.sounds[3].loaded, 0);
    EXPECT_TRUE(all_bytes(other, size, 0xFF)) << "the other block was written into";
    // A result of 0 means the arena still knew the block, so neither notice had freed it by way of
    // the sound's old address.
    EXPECT_EQ(mem_ScratchFree(other), 0) << "the other block is still a block";
}

// A bank read from the loose file beside the game keeps reading its sounds
// there when the file layer is back to the archive first: the archive's
// copy of the same name (here the same layout, every sample silent) is
// another file.
TEST_F(BankTest, ASoundReadLaterComesFromWhereItsBankWasRead) {
    // Same names, sample counts and volumes as the fixture, only with zero samples. An offset
    // taken from the loose bank therefore also fits the archive's copy, and reading the wrong file
    // would succeed and merely be silent.
    std::vector<PwfSound> quiet = {
        {"DUP", {}, 0},
        {"DUP", pwf_MakeWav16(22050, std::vector<int16_t>(300, 0)), 0},
        {"SHORT", pwf_MakeWav16(22050, std::vector<int16_t>(200, 0)), 0},
        {"LONG", pwf_MakeWav16(22050, std::vector<int16_t>(20000, 0)), 128},
    };
    std::vector<PwfTrigger> t = {{1, 2, 5, 2}, {1, 2, 5, 3}, {7, 7, 7, 0}, {4, 0, 1, 3}};
    const std::string previous = std::filesystem::current_path().string();
    // Both files are opened by bare name, so the working directory has to be the temporary one
    // until the bank and archive are closed.
    ASSERT_TRUE(plat_SetCurrentDir(dir));
    ASSERT_TRUE(plat_WriteFileAtomic("beside.pwf", fixture_bank()));
    std::vector<PffMember> members = {{"beside.pwf", pwf_Build(quiet, t)}};
    std::string why;
    ASSERT_TRUE(pff_WriteArchive("g.pff", members, &why)) << why;
    PffArchive* archive = pff_Open("g.pff");
    ASSERT_NE(archive, nullptr);
    file_SetArchive(archive);
    // The setting is global; its former value is kept and put back at the end.
    const int saved = file_SetDiskFirst(1);
    SoundBank& b = MainSoundBank;
    ASSERT_EQ(sndtrig_LoadBank("beside.pwf", &b), 1);
    // The switch comes after the bank is read but before LONG is played, so the sound's data is
    // fetched while the archive has priority.
    file_SetDiskFirst(0);
    plat_AudioClearCapture();
    SoundEvent e = event(0, 0, 0);
    EXPECT_GT(sndtrig_PlayByName("LONG", &e, &b), 0);
    run_for(400);
    int peak = 0;
    for (int16_t v : plat_AudioCaptured()) peak = std::max(peak, std::abs((int)v));
    // The archive's samples are all zero and would give a peak of 0, so a loud result can only
    // come from the loose file.
    EXPECT_GT(peak, 4000) << "the sound was read from the archive's copy";
    // The bank goes first, then the archive is detached from the file layer, and only then closed,
    // so nothing still refers to it.
    sndtrig_UnloadBank(&b);
    file_SetDiskFirst(saved);
    file_SetArchive(nullptr);
    pff_Close(archive);
    ASSERT_TRUE(plat_SetCurrentDir(previous));
}

TEST_F(BankTest, ANoticeArrivingAfterAScratchResetFreesNothingNew) {
    SoundBank& b = MainSoundBank;
    ASSERT_EQ(sndtrig_LoadBank(path.c_str(), &b), 1);
    for (const char* name : {"SHORT", "LONG"}) {
        // Both rounds use slot 1, so it is emptied to count the notice of this sound alone.
        g_fin[1] = Finished{};
        SoundEvent e = event(0, 0, 0);
        e.flags = SNDTRIG_NOTIFY;
        e.routine = finished;
        e.arg = 1;
        ASSERT_GT(sndtrig_PlayByName(name, &e, &b), 0) << name;
        BankSound* s = sndtrig_FindSound(name, &b);
        uint8_t* other = reset_scratch_and_fill(s->data_size);
        ASSERT_NE(other, nullptr);
        run_for(50);  // the stopped play's notice
        EXPECT_EQ(g_fin[1].calls, 1) << name;
        // If the late notice had freed the block at the sample's old address, the arena could hand
        // that same place out again. A different address, with the filling intact, shows that the
        // block still belongs to its owner.
        uint8_t* next = (uint8_t*)mem_ScratchAlloc(s->data_size);
        EXPECT_NE(next, other) << name << ": the other block was freed under its owner";
        EXPECT_TRUE(all_bytes(other, s->data_size, 0xFF)) << name;
        // The bank knows the sound is not loaded, and a plain play loads it
        // where it belongs.
        SoundEvent plain = event(0, 0, 0);
        EXPECT_GT(sndtrig_PlayByName(name, &plain, &b), 0) << name;
        // The record must drop its scratch mark with the lost copy; a plain play then loads
        // outside the scratch arena.
        EXPECT_EQ(s->scratch, 0) << name;
        EXPECT_EQ(std::memcmp(s->sample, "SAMP", 4), 0) << name;
        EXPECT_EQ(mem_ScratchFree(other), 0) << name;
        mem_ScratchFree(next);
        // Ends this round's plain play and lets its messages through before the other sound resets
        // the arena.
        audio_StopAll();
        run_for(20);
    }
}

// Stands apart from the fixture because it needs real timers, so it repeats the set-up itself. The
// mixing thread notices the end of the sound, but the routine must run inside sys_PumpMessages on
// the thread that pumps.
TEST(BankNotices, ArriveOnTheMainThreadFromTheMixingThread) {
    PlatOptions o;
    o.headless = true;
    o.fast_clock = false;  // real timer threads: the mixer runs on its own
    ASSERT_TRUE(plat_InitWith(o));
    ASSERT_EQ(sys_RegisterClass(1), 1);
    SysMgr = SystemRecord{};
    app_SetIdentity();
    ASSERT_TRUE(sys_CreateWindow(1, SW_SHOWNORMAL));
    sys_InitTiming();
    mem_Init();
    file_Init();
    void* anchor = mem_Alloc(0, 4, 0, "SOUND TEST ANCHOR");
    audio_InitEx(0);
    ScratchDir dir("gyrfin-bank");
    std::string path = dir + "/test.pwf";
    ASSERT_TRUE(plat_WriteFileAtomic(path.c_str(), fixture_bank()));
    ASSERT_EQ(sndtrig_LoadBank(path.c_str(), &MainSoundBank), 1);
    g_fin[1] = Finished{};
    SoundEvent e{};
    e.volume = 255;
    e.voice = -1;
    e.flags = SNDTRIG_NOTIFY;
    e.routine = finished;
    e.arg = 1;
    ASSERT_GT(sndtrig_PlayByName("SHORT", &e, &MainSoundBank), 0);
    uint32_t start = plat_TimeGetTime();
    // Waits for the notice in real time, five seconds at most, so a lost one fails the check below
    // instead of hanging. The unsigned difference stays right even if the millisecond counter
    // wraps.
    while (g_fin[1].calls == 0 && plat_TimeGetTime() - start < 5000) {
        sys_PumpMessages();
        plat_WaitEvent(10);
    }
    EXPECT_EQ(g_fin[1].calls, 1);
    EXPECT_EQ(g_fin[1].thread, std::this_thread::get_id());
    sndtrig_UnloadBank(&MainSoundBank);
    audio_Close();
    mem_FreeFromAnchor(anchor);
    mem_ScratchReset();
    plat_DestroyWindow(SysMgr.main_window);
    plat_Shutdown();
}

TEST_F(BankTest, DamagedBanksAreRefusedWhole) {
    std::vector<uint8_t> good = fixture_bank();
    // Takes the bytes by value, so each row damages its own copy and differs from the good bank in
    // one field only.
    auto put32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        pwf_Put32(b, at, v);
        return b;
    };
    auto put16 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        pwf_Put16(b, at, v);
        return b;
    };
    // Triggers follow the 28-byte header and four sound records of 52 bytes, so the first starts
    // at 28 + 208 = 236. Its sound index lies 8 bytes in; sounds go from 0 to 3, which makes 4 the
    // smallest index out of range.
    size_t trig0 = 28 + 4 * 52;
    std::vector<uint8_t> sets = good;  // a set section whose layer count is 9
    uint32_t set_at = (uint32_t)sets.size();
    // Appends a 12-byte section header and one 72-byte set, zero-filled, then points the file
    // header at them. Offsets and sizes fit the file, so the layer count is what is left to
    // refuse.
    sets.resize(sets.size() + 12 + 72);
    pwf_Put32(sets, set_at, 12);
    pwf_Put32(sets, set_at + 4, 1);
    pwf_Put32(sets, set_at + 8, set_at + 12);
    pwf_Put32(sets, set_at + 12 + 36, 9);
    pwf_Put32(sets, 16, set_at);
    struct Row {
        const char* what;
        std::vector<uint8_t> file;
    } rows[] = {
        {"header size past the record", put32(good, 0, 200)},
        {"header size too small", put32(good, 0, 8)},
        {"more sounds than the file holds", put32(good, 8, 0x10000000)},
        {"a trigger past the sounds", put16(good, trig0 + 8, 4)},
        {"a WAV image past the file", put32(good, 28 + 52 + 28, 0x7FFFFFFF)},
        {"a set section past the file", put32(good, 16, 0x7FFFFFF0)},
        {"a set of nine layers", sets},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"empty", {}},
    };
    plat_ClearMessageBoxLog();
    for (const Row& r : rows) {
        std::string p = dir + "/bad.pwf";
        ASSERT_TRUE(plat_WriteFileAtomic(p.c_str(), r.file));
        EXPECT_EQ(sndtrig_LoadBank(p.c_str(), &MainSoundBank), 0) << r.what;
        // A refused load must leave no half-filled bank behind: both tables are null, and a play
        // with keys that the good bank knows returns 0.
        EXPECT_EQ(MainSoundBank.sounds, nullptr) << r.what;
        EXPECT_EQ(MainSoundBank.triggers, nullptr) << r.what;
        SoundEvent e = event(1, 2, 5);
        EXPECT_EQ(sndtrig_Play(&e, &MainSoundBank), 0) << r.what;
    }
    // Each damaged file raised exactly one message box. The missing file is tried after this
    // count, so only its return value is checked.
    EXPECT_EQ(plat_MessageBoxLog().size(), std::size(rows));
    EXPECT_EQ(sndtrig_LoadBank((dir + "/missing.pwf").c_str(), &MainSoundBank), 0);
}

}  // namespace
