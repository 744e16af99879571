// Sound-trigger banks.
#include "engine/sound/sndtrig.h"

#include <cstdio>
#include <cstring>

#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/sound/audio.h"
#include "engine/system/sysmgr.h"

// Loads sound banks from a file and plays their sounds by trigger keys or by name, reading each
// sample's data only when it is first needed or marked for preload. A play whose sample must be
// given back afterwards takes a slot in a shared notice table, and its voice carries the slot's
// id. When that voice stops, the mixing side only posts the id, and the main thread looks up the
// slot, releases the sample and calls the play's routine. Load serials and scratch generations let
// a late id be handled after its bank was unloaded or the arena emptied. A bank must be loaded
// before it is used, and its SoundBank object must outlive its notices, which point to it.
SoundBank MainSoundBank;
SoundBank CampaignSoundBank;
SoundEvent SoundRequest;

namespace {

// Sizes of the records as they lie in the file, not of the structs in memory. A set record is 40
// bytes plus 8 layer offsets of 4 bytes, 72 in all; a layer record is 16 plus 8 member offsets,
// 48.
constexpr uint32_t kSoundRecord = 52, kTriggerRecord = 12, kSetRecord = 72, kLayerRecord = 48, kMemberRecord = 28;
constexpr uint32_t kMaxLayers = 8, kMaxMembers = 8;

// A play that waits for its end: the id its voice carries leads here. The
// entry names its bank by the bank's load serial, so a bank unloaded or
// cleared meanwhile is noticed, and each play keeps its own routine.
struct Notice {
    uint32_t id = 0;  // 0: free
    SoundBank* bank = nullptr;
    uint32_t bank_serial = 0;
    uint32_t sound = 0;
    SoundSample* sample = nullptr;
    uint8_t scratch = 0;
    uint32_t generation = 0;  // of the scratch copy
    // Null when the play did not ask to be told or its bank was unloaded; the notice then serves
    // only to release the sample.
    SoundDoneRoutine routine = nullptr;
    uintptr_t arg = 0;
};
// At most 64 plays can wait at once. When all slots are taken, a play that needs one is refused
// with 0. The slot number plus one must fit the low 7 bits of an id.
constexpr uint32_t kNotices = 64;
Notice g_notices[kNotices];
uint32_t g_notice_generation = 0;
uint32_t g_load_serial = 0;
// Together with the notices in use, decides when the mixer's done callback can be taken out.
uint32_t g_loaded_banks = 0;

// Builds the value byte by byte, so file data is read as little-endian at any alignment. The casts
// come before the shifts because a byte of 0x80 or more shifted by 24 would overflow a signed int.
uint32_t rd32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

bool read_exact(void* buffer, uint32_t n) { return n == 0 || file_ReadEx(buffer, (int32_t)n) == (int32_t)n; }
bool seek_to(uint32_t offset) { return file_SeekEx((int32_t)offset, 0) >= 0; }

// Serial 0 marks an empty bank and never matches. The bank pointer is read here, so it must still
// point to a SoundBank even after an unload.
bool bank_valid(const SoundBank* bank, uint32_t serial) { return bank && serial && bank->load_serial == serial; }

uint32_t notices_in_use() {
    uint32_t n = 0;
    for (const Notice& t : g_notices) n += t.id != 0;
    return n;
}

Notice* notice_New() {
    for (uint32_t i = 0; i < kNotices; i++) {
        if (g_notices[i].id) continue;
        g_notice_generation++;
        g_notices[i] = Notice{};
        // The low 7 bits hold the slot plus one, so an id is never 0; the rest is a generation
        // that tells successive users of a slot apart. Generation 3 in slot 4 gives (3 << 7) | 5 =
        // 389.
        g_notices[i].id = (g_notice_generation << 7) | (i + 1);
        return &g_notices[i];
    }
    return nullptr;
}

Notice* notice_Find(uint32_t id) {
    // Undoes the packing: 389 & 0x7F is 5, so slot 4. Low bits of 0 wrap to a huge index that the
    // range check rejects, and a stale id fails the comparison because the slot has since been
    // cleared or given a newer generation.
    uint32_t i = (id & 0x7F) - 1;
    if (!id || i >= kNotices || g_notices[i].id != id) return nullptr;
    return &g_notices[i];
}

bool sample_HasNotice(const SoundSample* s, const Notice* except) {
    for (const Notice& t : g_notices)
        if (t.id && &t != except && t.sample == s) return true;
    return false;
}

// A scratch copy made before the scratch arena was last emptied: its memory
// may hold other blocks by now.
bool scratch_Gone(bool scratch, uint32_t generation) { return scratch && generation != mem_ScratchGeneration(); }

// A sound whose scratch copy went with the arena is no longer loaded.
void sound_ForgetGoneCopy(BankSound* s) {
    if (!s->loaded || !scratch_Gone(s->scratch, s->scratch_generation)) return;
    s->loaded = 0;
    s->sample = nullptr;
    s->scratch = 0;
    s->release_on_done = 0;
}

// Gives a released sample back: its sound is no longer loaded and a scratch
// copy is freed, once no voice and no other waiting play uses it. A scratch
// copy that went with the arena is neither looked at nor freed.
void sample_Release(SoundBank* bank, uint32_t serial, uint32_t index, SoundSample* s, bool scratch,
                    uint32_t generation, const Notice* except) {
    if (!s || scratch_Gone(scratch, generation)) return;
    // With several voices on one sample, each finished one comes through here, and only the call
    // that finds no other user goes on to release it.
    if (Mixer_CountPlaying(s) || sample_HasNotice(s, except)) return;
    // The sound entry is changed only if the bank is still the same load and the entry still
    // points to this sample; it may have been unloaded or reloaded since.
    if (bank_valid(bank, serial) && index < bank->sound_count && bank->sounds[index].sample == s) {
        BankSound& b = bank->sounds[index];
        b.loaded = 0;
        b.sample = nullptr;
        b.scratch = 0;
        b.release_on_done = 0;
    }
    if (scratch) mem_ScratchFree(s);
}

void report_damaged(const char* name) {
    char text[200];
    std::snprintf(text, sizeof text, "Damaged sound bank %s", name);
    plat_MessageBox(SysMgr.main_window, text, "sndtrig_LoadBank");
}

// Also cleans up after a load that stopped halfway: the set and layer arrays are zeroed when
// allocated, so entries not reached have null pointers and are skipped.
void sndtrig_FreeSets(SoundBank* bank) {
    if (!bank->sets) return;
    for (uint32_t i = 0; i < bank->set_count; i++) {
        SoundSet& s = bank->sets[i];
        for (uint32_t j = 0; s.layers && j < s.layer_count; j++)
            if (s.layers[j].members) mem_Free(s.layers[j].members);
        if (s.layers) mem_Free(s.layers);
    }
    mem_Free(bank->sets);
    bank->sets = nullptr;
}

void free_tables(SoundBank* bank) {
    sndtrig_FreeSets(bank);
    if (bank->triggers) mem_Free(bank->triggers);
    if (bank->sounds) mem_Free(bank->sounds);
    bank->triggers = nullptr;
    bank->sounds = nullptr;
}

// Needs the bank file open and the sounds table already filled, since members point into it. On
// false it leaves partly built tables behind, which sndtrig_LoadBank frees.
bool sndtrig_LoadSets(SoundBank* bank, uint32_t file_size) {
    uint8_t b[kSetRecord];
    if (!seek_to(bank->set_offset) || !read_exact(b, 4)) return false;
    // The first word is the header's own size, 12 to 20 bytes, so it is read alone first and then
    // the whole header is read again from its start.
    uint32_t hs = rd32(b);
    if (hs < 12 || hs > 20 || !seek_to(bank->set_offset) || !read_exact(b, hs)) return false;
    bank->set_header_size = hs;
    bank->set_count = rd32(b + 4);
    bank->set_records_offset = rd32(b + 8);
    if (hs >= 16) bank->set_unread[0] = rd32(b + 12);
    if (hs >= 20) bank->set_unread[1] = rd32(b + 16);
    // Summed in 64 bits, because a damaged count could wrap 32 bits and pass: 60,000,000 sets of
    // 72 bytes are 4,320,000,000, which would wrap to 25,032,704.
    uint64_t end = (uint64_t)bank->set_records_offset + (uint64_t)bank->set_count * kSetRecord;
    if (end > file_size) return false;
    if (bank->set_count == 0) return true;
    bank->sets = static_cast<SoundSet*>(mem_Alloc(bank->set_count * (uint32_t)sizeof(SoundSet), alignof(SoundSet), 0, "SNDTRIG SETS"));
    if (!bank->sets) return false;
    std::memset(bank->sets, 0, bank->set_count * sizeof(SoundSet));
    for (uint32_t i = 0; i < bank->set_count; i++) {
        SoundSet& s = bank->sets[i];
        if (!seek_to(bank->set_records_offset + i * kSetRecord) || !read_exact(b, kSetRecord)) return false;
        uint32_t layers = rd32(b + 36);
        if (layers > kMaxLayers) return false;
        uint32_t offs[kMaxLayers];
        // The offsets are copied out first because the same buffer is reused for the layer and
        // member records below.
        for (uint32_t j = 0; j < layers; j++) offs[j] = rd32(b + 40 + 4 * j);
        if (!layers) continue;
        s.layers = static_cast<SoundLayer*>(mem_Alloc(layers * (uint32_t)sizeof(SoundLayer), alignof(SoundLayer), 0, "SET LAYERS"));
        if (!s.layers) return false;
        std::memset(s.layers, 0, layers * sizeof(SoundLayer));
        // Set only once the array exists and is zeroed, so that sndtrig_FreeSets can walk it if a
        // later read fails.
        s.layer_count = layers;
        for (uint32_t j = 0; j < layers; j++) {
            if ((uint64_t)offs[j] + kLayerRecord > file_size || !seek_to(offs[j]) || !read_exact(b, kLayerRecord))
                return false;
            SoundLayer& l = s.layers[j];
            uint32_t members = rd32(b);
            if (members > kMaxMembers) return false;
            uint32_t moffs[kMaxMembers];
            for (uint32_t k = 0; k < members; k++) moffs[k] = rd32(b + 16 + 4 * k);
            if (!members) continue;
            l.members = static_cast<LayerMember*>(mem_Alloc(members * (uint32_t)sizeof(LayerMember), alignof(LayerMember), 0, "LAYER MEMBERS"));
            if (!l.members) return false;
            l.member_count = members;
            for (uint32_t k = 0; k < members; k++) {
                if ((uint64_t)moffs[k] + kMemberRecord > file_size || !seek_to(moffs[k]) || !read_exact(b, kMemberRecord))
                    return false;
                uint32_t index = rd32(b);
                if (index >= bank->sound_count) return false;
                l.members[k].sound = &bank->sounds[index];
            }
        }
    }
    return true;
}

// The bank file already open: reads one sound's WAV image and prepares it.
void sndtrig_LoadSample(BankSound* s, bool scratch) {
    sound_ForgetGoneCopy(s);
    if (s->loaded) return;
    if (!s->data_size) return;
    void* block = scratch ? mem_ScratchAlloc(s->data_size) : mem_Alloc(s->data_size, 4, 0, "SNDTRIG SOUND");
    s->sample = nullptr;
    if (!block) return;
    SoundSample* sample = nullptr;
    if (seek_to(s->data_offset) && read_exact(block, s->data_size)) sample = audio_PrepareSample(block, s->data_size);
    if (!sample) {
        if (scratch) mem_ScratchFree(block);
        else mem_Free(block);
        return;
    }
    s->sample = sample;
    s->loaded = 1;
    s->scratch = scratch ? 1 : 0;
    // Remembered so that a later emptying of the arena is noticed before the pointer is used
    // again.
    s->scratch_generation = scratch ? mem_ScratchGeneration() : 0;
}

// A sound read later comes from where the bank itself was read, whatever
// the file layer's rule is by then: a bank beside the game (one an update
// put there) and the archive's copy of it may differ.
bool open_bank_file(const SoundBank* bank) {
    const int saved = file_SetDiskFirst(bank->from_disk ? 1 : 0);
    int32_t h = file_RawOpenEx(bank->file_name);
    file_SetDiskFirst(saved);
    return h != 0 && h != -1;
}

// Returns the voice serial, 0 when nothing plays, or -1 when the repeat limit refuses. s must be
// an element of bank->sounds, since its index is taken by pointer difference.
int32_t sndtrig_PlaySound(BankSound* s, const SoundEvent* e, SoundBank* bank) {
    bool notify = (e->flags & SNDTRIG_NOTIFY) != 0;
    // Must come before the loaded test, or a copy lost with the arena would be played from memory
    // that may hold something else.
    sound_ForgetGoneCopy(s);
    if (!s->loaded && open_bank_file(bank)) {
        sndtrig_LoadSample(s, notify);
        file_CloseEx();
    }
    if (!s->sample) return 0;
    SoundSample* sample = s->sample;
    uint32_t index = (uint32_t)(s - bank->sounds);
    // Scales the event's volume by the sound's own, where 0 counts as 255. The shift divides by
    // 256, so full volume on both sides gives 255 * 255 >> 8 = 254, and 128 gives 127.
    uint32_t v = (e->volume * (uint32_t)(s->volume ? s->volume : 255)) >> 8;
    // A play that does not start leaves no copy behind that nobody frees.
    auto refuse = [&](int32_t result) {
        // The scratch test covers the volume refusal, which happens before release_on_done is set
        // for a copy just loaded. sample_Release still keeps the sample if another voice or notice
        // uses it.
        if (s->release_on_done || s->scratch)
            sample_Release(bank, bank->load_serial, index, sample, s->scratch, s->scratch_generation, nullptr);
        return result;
    };
    if (v < bank->min_volume) return refuse(0);
    // Stays set until the sample is released, so later plays of this sound carry notices too, even
    // without SNDTRIG_NOTIFY.
    if (notify) s->release_on_done = 1;
    // With a limit of 2, a third play is refused while two voices still sound the sample.
    if (!(e->flags & SNDTRIG_IGNORE_REPEATS) && bank->max_repeats && audio_CountPlaying(sample) >= bank->max_repeats)
        return refuse(-1);
    // Every voice of a sample that goes back when its last voice ends carries
    // a notice, so that the last one always reports.
    Notice* t = nullptr;
    if (s->release_on_done) {
        t = notice_New();
        if (!t) return refuse(0);
        t->bank = bank;
        t->bank_serial = bank->load_serial;
        t->sound = index;
        t->sample = sample;
        t->scratch = s->scratch;
        t->generation = s->scratch_generation;
        if (notify) {
            t->routine = e->routine;
            t->arg = e->arg;
        }
    }
    uint32_t r;
    if (e->voice == -1)
        r = t ? audio_PlaySampleNotify(sample, e->pan, v, e->pitch, t->id) : audio_PlaySample(sample, e->pan, v, e->pitch);
    else
        r = t ? audio_PlaySampleOnNotify((uint32_t)e->voice, sample, e->pan, v, e->pitch, t->id)
              : audio_PlaySampleOn((uint32_t)e->voice, sample, e->pan, v, e->pitch);
    if (!r) {
        // Freed before refuse runs; otherwise the release would count this notice as a waiting
        // play and keep the sample.
        if (t) *t = Notice{};
        return refuse(0);
    }
    return (int32_t)r;
}

int32_t sndtrig_PlayIndex(uint32_t index, const SoundEvent* e, SoundBank* bank) {
    if (!bank->sounds || index >= bank->sound_count) return 0;
    return sndtrig_PlaySound(&bank->sounds[index], e, bank);
}

void on_sound_done(uintptr_t id) { sndtrig_OnSoundDone(id); }

}  // namespace

// Returns 1 on success and 0 on failure; a file that opens but fails a check also brings up a
// message box. The bank is overwritten without freeing anything, so one that is loaded must go
// through sndtrig_UnloadBank first.
int sndtrig_LoadBank(const char* file_name, SoundBank* bank) {
    *bank = SoundBank{};
    if (!file_name) return 0;
    int32_t h = file_RawOpenEx(file_name);
    if (h == 0 || h == -1) return 0;
    std::snprintf(bank->file_name, sizeof bank->file_name, "%s", file_name);
    // Taken right after the open, while the file layer's state still describes this file;
    // open_bank_file relies on it later.
    bank->from_disk = FileLayer.in_archive ? 0 : 1;
    bool ok = false;
    do {
        int32_t size_or_error = file_SeekEx(0, 2);
        if (size_or_error < 0 || !seek_to(0)) break;
        uint32_t file_size = (uint32_t)size_or_error;
        uint8_t b[kSoundRecord];
        if (!read_exact(b, 4)) break;
        uint32_t hs = rd32(b);
        if (hs < 20 || hs > 28 || hs > file_size || !seek_to(0) || !read_exact(b, hs)) break;
        bank->header_size = hs;
        bank->header_unread1 = rd32(b + 4);
        bank->sound_count = rd32(b + 8);
        bank->trigger_count = rd32(b + 12);
        bank->set_offset = rd32(b + 16);
        if (hs >= 24) bank->header_unread2[0] = rd32(b + 20);
        if (hs >= 28) bank->header_unread2[1] = rd32(b + 24);
        // The sound records follow the header directly and the triggers follow them, so both loops
        // below read on without seeking. The 64-bit sum keeps damaged counts from wrapping past
        // the size check.
        uint64_t tables = (uint64_t)hs + (uint64_t)bank->sound_count * kSoundRecord +
                          (uint64_t)bank->trigger_count * kTriggerRecord;
        if (tables > file_size) break;
        if (bank->sound_count) {
            bank->sounds = static_cast<BankSound*>(
                mem_Alloc(bank->sound_count * (uint32_t)sizeof(BankSound), alignof(BankSound), 0, "SNDTRIG DATA"));
            if (!bank->sounds) break;
        }
        bool records_ok = true;
        for (uint32_t i = 0; i < bank->sound_count && records_ok; i++) {
            if (!read_exact(b, kSoundRecord)) records_ok = false;
            BankSound& s = bank->sounds[i];
            // Clears the run-time state and the 25th name byte, so a name that fills all 24 bytes
            // from the file is still terminated.
            s = BankSound{};
            std::memcpy(s.name, b, 24);
            s.data_offset = rd32(b + 24);
            s.data_size = rd32(b + 28);
            s.volume = b[33];
            if ((uint64_t)s.data_offset + s.data_size > file_size) records_ok = false;
        }
        if (!records_ok) break;
        if (bank->trigger_count) {
            bank->triggers = static_cast<SoundTrigger*>(
                mem_Alloc(bank->trigger_count * (uint32_t)sizeof(SoundTrigger), alignof(SoundTrigger), 0, "SNDTRIG TRIGGERS"));
            if (!bank->triggers) break;
        }
        for (uint32_t i = 0; i < bank->trigger_count && records_ok; i++) {
            if (!read_exact(b, kTriggerRecord)) records_ok = false;
            SoundTrigger& t = bank->triggers[i];
            t = SoundTrigger{rd16(b), rd16(b + 2), rd16(b + 4), rd16(b + 8)};
            if (t.sound >= bank->sound_count) records_ok = false;
        }
        if (!records_ok) break;
        if (bank->set_offset && !sndtrig_LoadSets(bank, file_size)) break;
        ok = true;
    } while (false);
    file_CloseEx();
    if (!ok) {
        free_tables(bank);
        char name[128];
        // The name is saved because the bank is cleared before the damage is reported.
        std::memcpy(name, bank->file_name, sizeof name);
        *bank = SoundBank{};
        report_damaged(name);
        return 0;
    }
    // Given only to a complete load. Counting up before use makes the first serial 1, which leaves
    // 0 for an empty bank.
    bank->load_serial = ++g_load_serial;
    g_loaded_banks++;
    // Installed for every bank: one bank's unloading must not silence the other's.
    audio_SetDoneCallback(Mixer_PostDone);
    return 1;
}

void sndtrig_UnloadBank(SoundBank* bank) {
    if (!bank) return;
    // The serial test keeps a bank that was never loaded, or is unloaded twice, from lowering the
    // count.
    if (bank->load_serial && g_loaded_banks) g_loaded_banks--;
    free_tables(bank);
    // Its waiting plays are cancelled: their routines are not called, and their
    // samples go when their voices end.
    for (Notice& t : g_notices)
        if (t.id && t.bank == bank && t.bank_serial == bank->load_serial) t.routine = nullptr;
    // Cleared only after the loop above has compared it. From here on the bank's notices fail
    // bank_valid, so a late release does not touch the freed tables.
    bank->load_serial = 0;
    // While notices remain the callback stays in, because their ids must still arrive for the
    // scratch copies to be freed. sndtrig_OnSoundDone repeats this test after each one.
    if (!g_loaded_banks && !notices_in_use()) audio_SetDoneCallback(nullptr);
}

// The first record with the name decides: if it has no data the result is null, even if a later
// record has the same name.
BankSound* sndtrig_FindSound(const char* name, SoundBank* bank) {
    if (!name || !bank || !bank->sounds) return nullptr;
    for (uint32_t i = 0; i < bank->sound_count; i++)
        if (std::strcmp(bank->sounds[i].name, name) == 0) return bank->sounds[i].data_size ? &bank->sounds[i] : nullptr;
    return nullptr;
}

int sndtrig_MarkPreload(const char* name, SoundBank* bank) {
    BankSound* s = sndtrig_FindSound(name, bank);
    if (!s) return 0;
    s->preload = 1;
    return 1;
}

// Opens the file once for all marked sounds. The result counts the marked sounds, including those
// already loaded and those whose load failed.
uint32_t sndtrig_LoadMarkedSounds(SoundBank* bank) {
    if (!bank || !bank->sounds || !open_bank_file(bank)) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < bank->sound_count; i++) {
        if (!bank->sounds[i].preload) continue;
        n++;
        sndtrig_LoadSample(&bank->sounds[i], false);
    }
    file_CloseEx();
    return n;
}

// Triggers are searched in file order and all three keys must match; with duplicate keys the first
// one wins. No match gives -1, a missing table 0.
int32_t sndtrig_Play(const SoundEvent* e, SoundBank* bank) {
    if (!e || !bank || !bank->triggers) return 0;
    for (uint32_t i = 0; i < bank->trigger_count; i++) {
        const SoundTrigger& t = bank->triggers[i];
        if (t.key1 == e->key1 && t.key2 == e->key2 && t.key3 == e->key3) return sndtrig_PlayIndex(t.sound, e, bank);
    }
    return -1;
}

int32_t sndtrig_PlayByName(const char* name, const SoundEvent* e, SoundBank* bank) {
    if (!e || !bank || !bank->sounds) return 0;
    BankSound* s = sndtrig_FindSound(name, bank);
    return s ? sndtrig_PlaySound(s, e, bank) : 0;
}

// Loads outside the scratch arena, but a scratch copy already loaded by a notifying play is
// returned as it is. Null if the name is unknown or the load fails.
SoundSample* sndtrig_LoadSound(const char* name, SoundBank* bank) {
    BankSound* s = sndtrig_FindSound(name, bank);
    if (!s) return nullptr;
    sound_ForgetGoneCopy(s);
    if (!s->loaded && open_bank_file(bank)) {
        sndtrig_LoadSample(s, false);
        file_CloseEx();
    }
    return s->sample;
}

void sndtrig_SetMaxRepeats(uint32_t count, SoundBank* bank) { bank->max_repeats = count; }
void sndtrig_SetMinVolume(uint32_t volume, SoundBank* bank) { bank->min_volume = volume; }

void sndtrig_PostSoundDone(uint32_t id) { sys_PostToMainThread(on_sound_done, id); }

void sndtrig_OnSoundDone(uintptr_t id) {
    Notice* t = notice_Find((uint32_t)id);
    if (!t) return;
    // Copied and cleared before anything else, so the release does not count this play as still
    // waiting and the routine may start a new play that takes the same slot.
    Notice n = *t;
    *t = Notice{};
    // Comes before the routine, so a routine that plays the same sound again finds its state
    // settled and loads it anew if it was released.
    sample_Release(n.bank, n.bank_serial, n.sound, n.sample, n.scratch, n.generation, nullptr);
    if (n.routine && bank_valid(n.bank, n.bank_serial)) n.routine(n.arg);
    if (!g_loaded_banks && !notices_in_use()) audio_SetDoneCallback(nullptr);
}
