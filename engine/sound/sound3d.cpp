// 3D sound sources.
#include "engine/sound/sound3d.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>

// Keeps a packed table of positional sources and plays audible ones on a run of consecutive mixer
// voices. Sound3d_Init must run first, since it sets the callbacks used by the rest. Add, set,
// move and request calls edit the table by id; Sound3d_Update moves the listener and sources, and
// on every fourth call gathers candidates and matches them with the channel map. That map holds
// ids, not table indices, because a removal moves entries.
SoundSourceSystem SoundSources;

namespace {

void no_notice(uint32_t, uint32_t, uint32_t) {}

int32_t centre_pan(int32_t, int32_t, int32_t, int32_t) { return 0; }

SoundSource* find(uint32_t id) {
    if (!id) return nullptr;
    for (uint32_t i = 0; i < SoundSources.count; i++)
        if (SoundSources.sources[i].id == id) return &SoundSources.sources[i];
    return nullptr;
}

// Widened before subtracting: two 32-bit coordinates can lie further apart than an int32_t can
// hold.
int64_t offset(const SoundSource& s, int k) { return (int64_t)s.position[k] - SoundSources.listener[k]; }

int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; }

// The largest axis distance plus 5/16 of the other two.
int64_t estimate(int64_t ax, int64_t ay, int64_t az) {
    // Axis distances 100, 40 and 20 give 100 + (5 * 60 >> 4) = 118, against a true length of about
    // 109.5. The result is never below the largest axis.
    int64_t hi = std::max(ax, std::max(ay, az));
    int64_t rest = ax + ay + az - hi;
    return hi + ((5 * rest) >> 4);
}

// Sound3d_UpdateChannels starts a source with this stored pan and works out a new one only for
// channels it keeps, so a change of position has to refresh it here.
void recompute_pan(SoundSource& s) {
    int64_t dx = offset(s, 0), dy = offset(s, 1), dz = offset(s, 2);
    // The distance passed here is a fresh estimate, as the update would give.
    int32_t d = clamp32(estimate(std::llabs(dx), std::llabs(dy), std::llabs(dz)));
    s.pan = (uint8_t)SoundSources.pan(clamp32(dx), clamp32(dy), clamp32(dz), d);
}

// The marker is meant to match no source, so the next Sound3d_UpdateChannels stops the voice and
// frees the channel. The same pass can then start the source again with its new sample.
void restart_channels(uint32_t id) {
    for (uint32_t c = 0; c < SoundSources.channel_count; c++)
        if (SoundSources.channels[c] == id) SoundSources.channels[c] = SND3D_RESTART;
}

// A null src clears the vector; it does not keep the old value.
void set_vector(int32_t dst[3], const int32_t src[3]) {
    for (int k = 0; k < 3; k++) dst[k] = src ? src[k] : 0;
}

uint32_t effective(uint32_t pitch) { return pitch ? pitch : 0x10000; }

}  // namespace

int32_t Sound3d_DefaultAttenuation(int32_t distance) {
    // The level drops by one per 2048 units: distance 20480 gives 245, and from 522240 on it is 0.
    int32_t d = distance >> 11;
    return 255 - (d < 0 ? 0 : d > 255 ? 255 : d);
}

void Sound3d_Init(uint32_t first_voice, uint32_t channel_count, Sound3dAttenuation attenuation, Sound3dPan pan,
                  Sound3dNotify notify) {
    SoundSourceSystem& s = SoundSources;
    s.count = 0;
    s.next_id = 1;
    s.update_counter = 0;
    s.first_voice = first_voice;
    s.channel_count = channel_count > SND3D_MAX_CHANNELS ? SND3D_MAX_CHANNELS : channel_count;
    // The channel block is cut to the voices the mixer has. A first voice past the last one leaves
    // no channels at all.
    if (s.first_voice + s.channel_count > MIXER_VOICES)
        s.channel_count = s.first_voice < MIXER_VOICES ? MIXER_VOICES - s.first_voice : 0;
    // Null callbacks get defaults here, so the later calls go through the pointers without a test.
    s.attenuation = attenuation ? attenuation : Sound3d_DefaultAttenuation;
    s.pan = pan ? pan : centre_pan;
    s.notify = notify ? notify : no_notice;
    for (uint32_t& c : s.channels) c = 0;
    s.candidate_count = 0;
}

// Returns 0 when the table is full. The new source has no sample, so Sound3d_SelectAudible passes
// over it until one is set.
uint32_t Sound3d_AddSource(uint32_t user, uint8_t flags, int32_t radius, const int32_t position[3],
                           const int32_t velocity[3]) {
    SoundSourceSystem& s = SoundSources;
    if (s.count >= SND3D_MAX_SOURCES) return 0;
    SoundSource& src = s.sources[s.count++];
    src = SoundSource{};
    // Raised before use, so the first id after Sound3d_Init is 2.
    src.id = ++s.next_id;
    src.user = user;
    src.flags = flags;
    src.radius = radius;
    set_vector(src.position, position);
    set_vector(src.velocity, velocity);
    return src.id;
}

int Sound3d_SetSource(uint32_t id, const SoundSample* sample, uint32_t pitch, uint8_t volume, uint8_t max_level,
                      const int32_t position[3], const int32_t velocity[3]) {
    SoundSource* s = find(id);
    if (!s) return 0;
    s->pitch = pitch;
    // The smoothed pitch is set as well, or Sound3d_Doppler would glide over from the old one.
    s->current_pitch = pitch;
    s->volume = volume;
    s->max_level = max_level;
    // Setting the same sample again leaves its voice playing; the new values reach it at the next
    // channel update.
    if (sample != s->sample) {
        restart_channels(id);
        s->sample = sample;
    }
    set_vector(s->velocity, velocity);
    set_vector(s->position, position);
    recompute_pan(*s);
    s->level = 0;
    return 1;
}

int Sound3d_MoveSource(uint32_t id, const int32_t position[3], const int32_t velocity[3]) {
    SoundSource* s = find(id);
    if (!s) return 0;
    set_vector(s->velocity, velocity);
    set_vector(s->position, position);
    recompute_pan(*s);
    return 1;
}

// Applies just the fields named in the mask. A null request is treated like an unknown id and
// returns 0.
int Sound3d_ApplyRequest(const SoundSourceRequest* r) {
    SoundSource* s = r ? find(r->id) : nullptr;
    if (!s) return 0;
    uint8_t m = r->change_mask;
    if (m & SND3D_SET_PITCH) s->pitch = s->current_pitch = r->pitch;
    if (m & SND3D_SET_FLAGS) s->flags = r->flags;
    if (m & SND3D_SET_VOLUME) s->volume = r->volume;
    if (m & SND3D_SET_MAX_LEVEL) s->max_level = r->max_level;
    if (m & SND3D_SET_RADIUS) s->radius = r->radius;
    if ((m & SND3D_SET_SAMPLE) && r->sample != s->sample) {
        restart_channels(s->id);
        s->sample = r->sample;
    }
    if (m & SND3D_SET_VELOCITY) set_vector(s->velocity, r->velocity);
    if (m & SND3D_SET_POSITION) {
        set_vector(s->position, r->position);
        recompute_pan(*s);
    }
    return 1;
}

// The last entry fills the hole, so pointers and indices into the table do not survive a removal.
// The channel is left alone here: the next channel update finds no candidate with its id and stops
// the voice.
int Sound3d_RemoveSource(uint32_t id) {
    SoundSourceSystem& sys = SoundSources;
    SoundSource* s = find(id);
    if (!s) return 0;
    *s = sys.sources[sys.count - 1];
    sys.count--;
    return 1;
}

void Sound3d_Update(const int32_t listener[3], const int32_t listener_velocity[3]) {
    SoundSourceSystem& s = SoundSources;
    for (int k = 0; k < 3; k++) {
        int32_t now = listener ? listener[k] : s.listener[k];
        // Without a given velocity, the step since the last call is used: 1000 to 1040 gives 40.
        // It must be taken before the old position is overwritten below.
        s.listener_velocity[k] =
            listener_velocity ? listener_velocity[k] : (int32_t)((uint32_t)now - (uint32_t)s.listener[k]);
        s.listener[k] = now;
    }
    for (uint32_t i = 0; i < s.count; i++) {
        SoundSource& src = s.sources[i];
        if (!(src.flags & SND3D_MOVES)) continue;
        for (int k = 0; k < 3; k++) src.position[k] = (int32_t)((uint32_t)src.position[k] + (uint32_t)src.velocity[k]);
    }
    s.update_counter++;
    if (s.update_counter % 4 == 0) Sound3d_UpdateChannels();
}

// Gathers at most SND3D_MAX_CHANNELS candidates in table order, storing each one's distance and
// level. Candidates hold table indices, so they are valid only until a source is removed.
void Sound3d_SelectAudible() {
    SoundSourceSystem& s = SoundSources;
    s.candidate_count = 0;
    for (uint32_t i = 0; i < s.count && s.candidate_count < SND3D_MAX_CHANNELS; i++) {
        SoundSource& src = s.sources[i];
        if (!src.sample || (src.flags & SND3D_MUTED)) continue;
        int64_t r = src.radius;
        // The estimate is at least as large as each axis, so these early tests drop nothing that
        // the final test would keep.
        int64_t dx = std::llabs(offset(src, 0));
        if (dx > r) continue;
        int64_t dz = std::llabs(offset(src, 2));
        if (dz > r) continue;
        int64_t dy = std::llabs(offset(src, 1));
        if (dy > r) continue;
        int64_t d = estimate(dx, dy, dz);
        if (d > r) continue;
        // Fits 32 bits, because d is no larger than the radius.
        src.distance = (int32_t)d;
        int32_t a = s.attenuation(src.distance);
        uint32_t att = a < 0 ? 0 : a > 255 ? 255 : (uint32_t)a;
        // Attenuation 245 at volume 128 gives 31360 >> 8 = 122; full values of 255 give 254.
        uint32_t level = (att * src.volume) >> 8;
        if (level > src.max_level) level = src.max_level;
        src.level = (uint8_t)level;
        s.candidates[s.candidate_count++] = Sound3dCandidate{i, level};
    }
    uint32_t n = s.candidate_count;
    if (n < 3) return;
    // The gaps run 1, 4, 13. With 32 candidates the sort starts at 13, and dividing by 3 gives 4,
    // 1 and then 0, which ends it. Higher levels move to the front.
    uint32_t gap = 1;
    while (gap * 3 + 1 < n) gap = gap * 3 + 1;
    for (; gap > 0; gap /= 3) {
        for (uint32_t i = gap; i < n; i++) {
            Sound3dCandidate c = s.candidates[i];
            uint32_t j = i;
            while (j >= gap && s.candidates[j - gap].level < c.level) {
                s.candidates[j] = s.candidates[j - gap];
                j -= gap;
            }
            s.candidates[j] = c;
        }
    }
}

// Compares the listener distance now with the distance one update ahead, both sides moved by their
// velocities, and bends the pitch by the difference.
uint32_t Sound3d_Doppler(SoundSource* src) {
    SoundSourceSystem& s = SoundSources;
    double d0 = 0, d1 = 0;
    for (int k = 0; k < 3; k++) {
        double a = (double)src->position[k] - (double)s.listener[k];
        double b = ((double)src->position[k] + src->velocity[k]) - ((double)s.listener[k] + s.listener_velocity[k]);
        d0 += a * a;
        d1 += b * b;
    }
    int64_t delta = std::llround(std::sqrt(d1)) - std::llround(std::sqrt(d0));  // > 0 when receding
    int64_t prod = delta * 11;
    // Rounds down for both signs: a delta of 64 lowers the factor by 11 to 65525, and -64 raises
    // it to 65547.
    int64_t fl = prod >= 0 ? prod / 64 : -((-prod + 63) / 64);
    int64_t factor = 65536 - fl;
    // A receding source falls to a quarter of its pitch at the lowest.
    if (factor < 16384) factor = 16384;
    // A pitch of 0 is 1.0 here too, or the default pitch would never shift.
    int64_t target = ((int64_t)effective(src->pitch) * factor) >> 16;
    // Three parts target to one part current smooths the change: target 64000 and current 65536
    // give 64384.
    int64_t current = ((3 * target + (int64_t)effective(src->current_pitch)) >> 2);
    src->current_pitch = (uint32_t)std::min<int64_t>(current, UINT32_MAX - 1);
    return src->current_pitch;
}

void Sound3d_UpdateChannels() {
    SoundSourceSystem& s = SoundSources;
    Sound3d_SelectAudible();
    bool taken[SND3D_MAX_CHANNELS] = {};
    // Channels are kept or stopped before anything starts, so voices freed here are open to the
    // second pass.
    for (uint32_t c = s.channel_count; c-- > 0;) {
        uint32_t id = s.channels[c];
        if (!id) continue;
        bool kept = false;
        for (uint32_t k = 0; k < s.candidate_count; k++) {
            SoundSource& src = s.sources[s.candidates[k].source];
            if (taken[k] || src.id != id) continue;
            taken[k] = true;
            kept = true;
            int64_t dx = offset(src, 0), dy = offset(src, 1), dz = offset(src, 2);
            src.pan = (uint8_t)s.pan(clamp32(dx), clamp32(dy), clamp32(dz), src.distance);
            uint32_t pitch = (src.flags & SND3D_DOPPLER) ? Sound3d_Doppler(&src) : src.pitch;
            Mixer_UpdateChannel(s.first_voice + c, src.pan, s.candidates[k].level, pitch);
            break;
        }
        // The source was removed, muted, out of range, marked for restart or otherwise not among
        // the candidates.
        if (!kept) {
            Mixer_StopChannel(s.first_voice + c);
            s.channels[c] = 0;
        }
    }
    // New sources take only free channels; a louder one does not push out a source kept above.
    for (uint32_t k = 0; k < s.candidate_count; k++) {
        if (taken[k]) continue;
        uint32_t c = s.channel_count;
        while (c-- > 0 && s.channels[c] != 0) {
        }
        // When the search finds nothing, c wraps below 0 to the largest uint32_t, which this test
        // catches.
        if (c >= s.channel_count) break;  // no free channel left
        SoundSource& src = s.sources[s.candidates[k].source];
        if (src.flags & SND3D_NOTIFY) s.notify(1, src.user, src.id);
        Mixer_StartChannel(s.first_voice + c, src.sample, src.pan, s.candidates[k].level, src.current_pitch);
        s.channels[c] = src.id;
    }
}
