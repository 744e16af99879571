// sfxgen OUTDIR: synthesizes the game's default sound effects as 16-bit mono
// 22050 Hz WAV files (one per recipe below, named after it) for pwfpack.
// Everything is made from noise, oscillators, filters and envelopes, with a
// fixed seed per sound, so every build makes the same files.
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/pwfpack/pwf_writer.h"

namespace {

// main passes the same rate to the WAV header as a literal 22050; the two must change together or
// every sound plays at the wrong pitch.
constexpr double kRate = 22050.0;
constexpr double kPi = 3.14159265358979323846;
using Buf = std::vector<double>;

// A linear congruential generator that relies on 32-bit wrap-around. Each draw advances the state,
// so adding, removing or reordering draws in a recipe changes all the noise that follows.
struct Rng {
    uint32_t s;
    double next() {  // -1..1
        s = s * 1664525u + 1013904223u;
        // Drops the low 8 bits, the least random ones in this kind of generator, and maps the
        // other 24 to -1 up to just under 1. From s = 0 the first state is 1013904223, which gives
        // 3960563 / 8388608 - 1, about -0.53.
        return (double)(s >> 8) / 8388608.0 - 1.0;
    }
    double unit() { return (next() + 1) * 0.5; }
};

// Rounds down to whole samples: 0.13 s is 2866.5 samples and gives 2866.
size_t frames(double seconds) { return (size_t)(seconds * kRate); }
double t_of(size_t i) { return (double)i / kRate; }

// A state-variable filter whose cutoff may change every sample.
struct Svf {
    // lp and bp carry the filter's memory from one sample to the next, so each signal needs its
    // own Svf. All three outputs can be read after run.
    double lp = 0, bp = 0, hp = 0;
    void run(double x, double fc, double q) {
        // The cutoff is capped at 5292 Hz because this form of the filter turns unstable as f
        // grows. q is the damping: a smaller value gives a sharper, louder resonance.
        double f = 2 * std::sin(kPi * std::min(fc, kRate * 0.24) / kRate);
        hp = x - lp - q * bp;
        bp += f * hp;
        lp += f * bp;
    }
};

struct OnePole {
    double z = 0;
    double lp(double x, double fc) {
        // The share of the remaining distance covered per sample. At 90 Hz it is about 0.025, so z
        // needs some 39 samples to cover 63% of a step.
        double a = 1 - std::exp(-2 * kPi * fc / kRate);
        z += a * (x - z);
        return z;
    }
};

Buf make(double seconds) { return Buf(frames(seconds), 0.0); }

// Mixes src into dst from sample `at` on. dst never grows and whatever runs past its end is
// dropped, so the longer sound has to be the destination.
void add(Buf& dst, const Buf& src, double gain = 1, size_t at = 0) {
    for (size_t i = 0; i < src.size() && at + i < dst.size(); i++) dst[at + i] += gain * src[i];
}

// Noise through a band-pass whose centre moves from f0 to f1 (exponentially).
Buf band_noise(double seconds, double f0, double f1, double q, uint32_t seed) {
    Buf b = make(seconds);
    Rng r{seed};
    Svf f;
    for (size_t i = 0; i < b.size(); i++) {
        // u runs from 0 to just under 1, and the power makes the sweep even in octaves: from 3200
        // to 350 Hz the centre is near 1058 Hz halfway, not 1775. Both frequencies must be above
        // zero.
        double u = (double)i / (double)b.size();
        f.run(r.next(), f0 * std::pow(f1 / f0, u), q);
        b[i] = f.bp;
    }
    return b;
}

Buf low_noise(double seconds, double fc, uint32_t seed) {
    Buf b = make(seconds);
    Rng r{seed};
    OnePole a, c;
    // Two one-pole filters in series cut the highs twice as steeply as one. The factor 3 makes up
    // for some of the level that smoothing takes out of noise.
    for (size_t i = 0; i < b.size(); i++) b[i] = c.lp(a.lp(r.next(), fc), fc) * 3;
    return b;
}

Buf high_noise(double seconds, double fc, uint32_t seed) {
    Buf b = make(seconds);
    Rng r{seed};
    OnePole a;
    for (size_t i = 0; i < b.size(); i++) {
        double x = r.next();
        // Subtracting the low-passed copy leaves the part above fc, so one filter serves as a
        // high-pass.
        b[i] = x - a.lp(x, fc);
    }
    return b;
}

// A sine whose frequency glides from f0 to f1.
Buf glide(double seconds, double f0, double f1) {
    Buf b = make(seconds);
    double ph = 0;
    for (size_t i = 0; i < b.size(); i++) {
        double u = (double)i / (double)b.size();
        // The phase is summed step by step because the frequency changes; taking the sine of
        // frequency times t would give the wrong pitch during a glide.
        ph += 2 * kPi * (f0 * std::pow(f1 / f0, u)) / kRate;
        b[i] = std::sin(ph);
    }
    return b;
}

// A band-limited buzz (sum of harmonics) at frequency f.
Buf buzz(double seconds, double f, int harmonics, double tilt) {
    Buf b = make(seconds);
    for (size_t i = 0; i < b.size(); i++) {
        double t = t_of(i), s = 0;
        // Harmonics stop at 0.45 of the sample rate, about 9900 Hz, since those above half the
        // rate would fold back as false tones. Harmonic h has the level 1 / h^tilt, so a larger
        // tilt sounds duller.
        for (int h = 1; h <= harmonics && h * f < kRate * 0.45; h++) s += std::sin(2 * kPi * f * h * t) / std::pow(h, tilt);
        b[i] = s;
    }
    return b;
}

// Ramps up linearly over `attack` seconds while decaying to 37% every `tau` seconds. The first
// sample becomes 0, which avoids a click at the start. attack must not be 0, as t is divided by
// it.
void env_decay(Buf& b, double tau, double attack = 0.002) {
    for (size_t i = 0; i < b.size(); i++) {
        double t = t_of(i);
        b[i] *= std::min(1.0, t / attack) * std::exp(-t / tau);
    }
}

// Calls e once per sample in time order, so an envelope may keep state between calls, as the one
// in "chaff" does.
void env_shape(Buf& b, const std::function<double(double)>& e) {
    for (size_t i = 0; i < b.size(); i++) b[i] *= e(t_of(i));
}

void lowpass(Buf& b, double fc) {
    OnePole a, c;
    for (double& x : b) x = c.lp(a.lp(x, fc), fc);
}

// Soft clipping: tanh keeps the result within -1 to 1 and flattens loud parts more than quiet
// ones. With k = 2, 0.5 becomes 0.76 and 1.0 becomes 0.96.
void drive(Buf& b, double k) {
    for (double& x : b) x = std::tanh(k * x);
}

void normalise(Buf& b, double peak = 0.95) {
    // The tiny starting value keeps the division below defined when the buffer is silent.
    double m = 1e-9;
    for (double x : b) m = std::max(m, std::fabs(x));
    for (double& x : b) x *= peak / m;
}

// Fades the extra tail of b into its head so that it loops without a seam;
// the result is `seconds` long.
Buf loopify(const Buf& b, double seconds) {
    // x is the length of the tail beyond the loop. b must hold at least n samples, or the unsigned
    // subtraction wraps, and the tail must be no longer than the loop. The recipes make 0.3 s
    // extra for it.
    size_t n = frames(seconds), x = b.size() - n;
    Buf o(b.begin(), b.begin() + (long)n);
    for (size_t i = 0; i < x; i++) {
        // At i = 0 the output is b[n], the sample that follows b[n - 1] at the loop's end, so the
        // wrap carries on where the sound left off. The squares of the two weights add up to 1,
        // which keeps the loudness of noise steady through the fade.
        double w = (double)i / (double)x;
        o[i] = b[i] * std::sqrt(w) + b[n + i] * std::sqrt(1 - w);
    }
    return o;
}

// Random sparse clicks: crackle of fire and burning fuel.
Buf crackle(double seconds, double per_second, double bright, uint32_t seed) {
    Buf b = make(seconds);
    Rng r{seed};
    Svf f;
    double e = 0;
    for (size_t i = 0; i < b.size(); i++) {
        // A click starts with probability per_second / kRate at each sample, so 18 per second is
        // about 0.0008. It sets the level to between 0.5 and 1.5, and the factor 0.993 then lets
        // it die with a time constant of about 6.5 ms.
        if (r.unit() < per_second / kRate) e = 0.5 + r.unit();
        e *= 0.993;
        f.run(r.next() * e, bright, 0.7);
        b[i] = f.bp;
    }
    return b;
}

// An explosion: a noise blast whose brightness falls, a low thump, crackle.
Buf explosion(double seconds, double size, uint32_t seed) {
    Buf b = make(seconds);
    Rng r{seed};
    Svf f;
    OnePole sub;
    for (size_t i = 0; i < b.size(); i++) {
        double t = t_of(i);
        // The cutoff falls from 3400 towards 200 Hz, so the blast starts bright and turns dull.
        // size stretches the decay times: at size 1 the cutoff is near 1377 Hz after 0.12 s, at
        // size 1.3 only after 0.156 s.
        double fc = 200 + 3200 * std::exp(-t / (0.12 * size));
        f.run(r.next(), fc, 0.9);
        double body = (f.lp + 0.4 * f.bp) * std::min(1.0, t / 0.004) * std::exp(-t / (0.35 * size));
        double rumble = sub.lp(r.next(), 90) * 6 * std::exp(-t / (0.7 * size));
        b[i] = body + rumble;
    }
    // The thump lasts half of size in seconds whatever the length of the sound; add cuts it if it
    // is longer than b.
    Buf thump = glide(0.5 * size, 75, 28);
    env_decay(thump, 0.15 * size, 0.003);
    add(b, thump, 1.1);
    Buf c = crackle(seconds, 35, 2600, seed + 7);
    env_shape(c, [&](double t) { return std::exp(-t / (0.5 * size)); });
    add(b, c, 0.5);
    // Driven last, so blast, thump and crackle saturate together and the loud start is squashed
    // into one dense hit.
    drive(b, 1.6);
    return b;
}

// A jet engine: rumble, a turbine whine and hiss, looping over `seconds`.
Buf jet(double seconds, double rumble_fc, double whine, double whine_gain, double hiss_gain, uint32_t seed) {
    // The extra 0.3 s is the tail that loopify folds back into the head; each layer has to be made
    // at this full length.
    double total = seconds + 0.3;
    Buf b = low_noise(total, rumble_fc, seed);
    Buf h = band_noise(total, 3200, 3200, 0.8, seed + 1);
    add(b, h, hiss_gain);
    for (size_t i = 0; i < b.size(); i++) {
        double t = t_of(i);
        double vib = 1 + 0.002 * std::sin(2 * kPi * 1.5 * t);
        // The whine is a sine with a weaker partial an octave above it, both following the same
        // slow wobble.
        b[i] += whine_gain * (std::sin(2 * kPi * whine * vib * t) + 0.35 * std::sin(2 * kPi * 2 * whine * vib * t));
    }
    return loopify(b, seconds);
}

// A rotor: noise chopped by blade passes, with a thump on each.
Buf rotor(double seconds, double rate1, double rate2, uint32_t seed) {
    double total = seconds + 0.3;
    Buf n = low_noise(total, 700, seed);
    Buf b = make(total);
    for (size_t i = 0; i < b.size(); i++) {
        double t = t_of(i);
        auto pass = [&](double rate) {
            // ph is the fraction of the current blade period that has passed. The gain jumps to 1
            // at each pass and falls to about 0.001 just before the next.
            double ph = std::fmod(t * rate, 1.0);
            return std::exp(-ph * 7);
        };
        // A rate2 of 0 means a single rotor and leaves the second series of passes out.
        double chop = pass(rate1) + (rate2 > 0 ? 0.8 * pass(rate2) : 0);
        // The constant 0.25 keeps some noise between passes, the 68 Hz thump sounds only with a
        // pass, and the 1150 Hz tone runs on underneath.
        b[i] = n[i] * (0.25 + chop) + 0.5 * chop * std::sin(2 * kPi * 68 * t) +
               0.06 * std::sin(2 * kPi * 1150 * t);
    }
    return loopify(b, seconds);
}

// Cockpit beeps: `pattern` gives (start, length, frequency) triples.
Buf beeps(double seconds, const std::vector<std::array<double, 3>>& pattern, double square) {
    Buf b = make(seconds);
    for (auto& p : pattern) {
        size_t a = frames(p[0]), n = frames(p[1]);
        for (size_t i = 0; i < n && a + i < b.size(); i++) {
            double t = t_of(i);
            double s = std::sin(2 * kPi * p[2] * t);
            // Squashing the sine with tanh pushes it towards a square wave: the larger `square`
            // is, the harsher the beep.
            double sq = std::tanh(s * square);
            // A 4 ms rise and a 6 ms fall that reaches zero at the end of the beep, so neither
            // edge clicks.
            double e = std::min(1.0, t / 0.004) * std::min(1.0, (p[1] - t) / 0.006);
            b[a + i] += sq * e;
        }
    }
    return b;
}

Buf metal_hit(double seconds, double scale, uint32_t seed) {
    Buf b = make(seconds);
    // These are not multiples of one another (1371 / 523 is about 2.6), which makes the ear hear
    // struck metal instead of a pitched note.
    const double partials[] = {523, 1371, 2214, 3147, 4012};
    for (int k = 0; k < 5; k++) {
        // Higher partials die sooner and, through the 1 + k below, start quieter: tau goes from
        // 0.12 s for the first to about 0.035 s for the fifth.
        double f = partials[k] * scale, tau = 0.12 / (1 + k * 0.6);
        for (size_t i = 0; i < b.size(); i++) b[i] += std::sin(2 * kPi * f * t_of(i)) * std::exp(-t_of(i) / tau) / (1 + k);
    }
    Buf n = band_noise(seconds, 2500, 900, 0.8, seed);
    env_decay(n, 0.03);
    add(b, n, 2.0);
    Buf th = glide(seconds, 160 * scale, 70);
    env_decay(th, 0.05);
    add(b, th, 0.8);
    return b;
}

// Radio chatter: a buzzing voice through moving formants, band-limited like
// a radio, between squelch bursts.
Buf radio(double seconds, uint32_t seed) {
    Buf b = make(seconds);
    Rng r{seed};
    Svf f1, f2, f3, band;
    double ph = 0, pitch = 115 + 20 * r.unit();
    // g starts at 0, so there is no voice until the first syllable is drawn, just after 0.18 s.
    double syl_t = 0, syl_len = 0.18, a1 = 600, a2 = 1500, g = 0;
    double squelch = 0.09;
    for (size_t i = 0; i < b.size(); i++) {
        double t = t_of(i);
        // Draws the next syllable: 0.1 to 0.25 s long, with new centres for the two lower
        // formants, and silent in about 15% of cases as a pause between words.
        if (t - syl_t > syl_len) {
            syl_t = t;
            syl_len = 0.1 + 0.15 * r.unit();
            a1 = 350 + 500 * r.unit();
            a2 = 1000 + 1300 * r.unit();
            g = r.unit() < 0.15 ? 0 : 0.6 + 0.4 * r.unit();
        }
        // The pitch wanders by a small random step at each sample; the clamp keeps it between 95
        // and 150 Hz.
        pitch += (r.next() * 0.6);
        pitch = std::min(150.0, std::max(95.0, pitch));
        ph += pitch / kRate;
        // ph counts cycles here, not radians, so its fraction gives a sawtooth from -1 to 1. The
        // added noise makes the voice breathy.
        double src = (ph - std::floor(ph)) * 2 - 1 + 0.3 * r.next();
        double u = (t - syl_t) / syl_len;
        // Half a sine over the syllable. The level is near zero when the formants jump to new
        // values, which hides the change.
        double env = std::sin(kPi * std::min(1.0, u));
        f1.run(src, a1, 0.25);
        f2.run(src, a2, 0.25);
        f3.run(src, 2700, 0.4);
        double voice = (f1.bp + 0.7 * f2.bp + 0.2 * f3.bp) * env * g;
        // The first and last 0.09 s are loud noise without voice, the squelch bursts; in between
        // only faint hiss lies under the voice.
        bool talking = t > squelch && t < seconds - squelch;
        double sq = talking ? 0.04 : 0.6;
        double x = (talking ? voice : 0) + sq * r.next();
        band.run(x, 1400, 1.1);
        b[i] = band.bp + 0.15 * x;
    }
    drive(b, 2.5);
    return b;
}

struct Recipe {
    // The name without its extension; main adds ".wav". Only the pointer is kept, so the text has
    // to outlive the recipe list.
    const char* file;
    std::function<Buf()> make;
};

// Only stores the functions. Nothing is synthesized until main calls make, so main holds one sound
// at a time.
std::vector<Recipe> recipes() {
    std::vector<Recipe> r;
    // Interface
    r.push_back({"click", [] {
                     Buf b = glide(0.06, 2200, 1500);
                     env_decay(b, 0.006, 0.0005);
                     Buf n = band_noise(0.06, 3500, 2500, 0.6, 11);
                     env_decay(n, 0.004, 0.0003);
                     add(b, n, 1.5);
                     Buf th = glide(0.06, 220, 120);
                     env_decay(th, 0.018);
                     add(b, th, 0.6);
                     return b;
                 }});
    r.push_back({"scroll", [] {
                     Buf b = make(0.16);
                     // Three ticks 45 ms apart, each quieter and 60 Hz lower than the one before:
                     // they start at 950, 890 and 830 Hz with gains 1, 0.8 and 0.6.
                     for (int k = 0; k < 3; k++) {
                         Buf n = band_noise(0.03, 2800, 2000, 0.5, 20 + k);
                         env_decay(n, 0.004, 0.0003);
                         Buf p = glide(0.03, 950 - 60 * k, 900 - 60 * k);
                         env_decay(p, 0.007, 0.0005);
                         add(n, p, 0.6);
                         add(b, n, 1.0 - 0.2 * k, frames(0.045 * k));
                     }
                     return b;
                 }});
    r.push_back({"transition_out", [] {
                     Buf b = band_noise(0.5, 3200, 350, 1.2, 31);
                     env_shape(b, [](double t) { return std::min(1.0, t / 0.06) * std::exp(-t / 0.22); });
                     Buf s = glide(0.5, 880, 260);
                     env_shape(s, [](double t) { return 0.12 * std::exp(-t / 0.3); });
                     add(b, s);
                     return b;
                 }});
    r.push_back({"transition_in", [] {
                     Buf b = band_noise(0.5, 350, 3200, 1.2, 37);
                     // Swells for 0.3 s, holds until 0.4 s and then stops within a few hundredths
                     // of a second. The thud added at 0.39 s covers that stop.
                     env_shape(b, [](double t) { return std::min(1.0, t / 0.3) * (t < 0.4 ? 1 : std::exp(-(t - 0.4) / 0.02)); });
                     Buf c = low_noise(0.1, 900, 38);
                     Buf th = glide(0.1, 180, 90);
                     add(c, th, 0.8);
                     env_decay(c, 0.025);
                     add(b, c, 1.2, frames(0.39));
                     return b;
                 }});
    // Engine loops
    r.push_back({"jet_loop", [] { return jet(2.0, 320, 1480, 0.12, 0.25, 41); }});
    r.push_back({"gyrfin_loop", [] { return jet(2.0, 260, 1760, 0.15, 0.2, 43); }});
    r.push_back({"large_plane_loop", [] {
                     Buf b = buzz(2.3, 62, 14, 1.1);
                     // Slightly off from the 62 Hz buzz, so the two beat 1.5 times a second. Both
                     // make whole numbers of cycles in the 2 s loop, 124 and 127, so the beating
                     // fits the seam.
                     Buf c = buzz(2.3, 63.5, 14, 1.1);
                     add(b, c);
                     lowpass(b, 900);
                     Buf n = low_noise(2.3, 250, 45);
                     add(b, n, 0.6);
                     return loopify(b, 2.0);
                 }});
    r.push_back({"heli_sb_loop", [] { return rotor(2.0, 4.5, 0, 47); }});
    // Both rates give whole numbers of blade passes in 2 s, 12 and 15, so the rhythm does not
    // stumble when the loop repeats. A new rate should keep to this.
    r.push_back({"heli_db_loop", [] { return rotor(2.0, 6.0, 7.5, 49); }});
    r.push_back({"missile_loop", [] {
                     Buf b = high_noise(1.3, 900, 51);
                     Buf roar = low_noise(1.3, 400, 52);
                     add(b, roar, 0.8);
                     Buf c = crackle(1.3, 120, 3000, 53);
                     add(b, c, 0.6);
                     return loopify(b, 1.0);
                 }});
    r.push_back({"mil_internal", [] {
                     Buf b = jet(2.0, 220, 1320, 0.08, 0.08, 55);
                     lowpass(b, 1100);
                     return b;
                 }});
    r.push_back({"mil_external", [] { return jet(2.0, 380, 2200, 0.1, 0.35, 57); }});
    r.push_back({"aft_internal", [] {
                     Buf b = low_noise(2.3, 380, 59);
                     env_shape(b, [](double t) { return 1 + 0.25 * std::sin(2 * kPi * 18 * t); });
                     // Filtered before loopify, so the filter's start from zero lies in the head,
                     // where the crossfade has it still faint.
                     lowpass(b, 700);
                     return loopify(b, 2.0);
                 }});
    r.push_back({"aft_external", [] {
                     Buf b = low_noise(2.3, 600, 61);
                     Buf h = band_noise(2.3, 1800, 1800, 1.4, 62);
                     add(b, h, 0.5);
                     Buf c = crackle(2.3, 60, 1500, 63);
                     add(b, c, 0.7);
                     drive(b, 1.3);
                     return loopify(b, 2.0);
                 }});
    r.push_back({"flames_loop", [] {
                     Buf b = low_noise(2.3, 450, 65);
                     Buf c = crackle(2.3, 18, 3200, 66);
                     add(b, c, 1.4);
                     return loopify(b, 2.0);
                 }});
    // Cockpit tones (loops of whole cycles)
    r.push_back({"lock_tone", [] { return beeps(1.0, {{0, 1.0, 1000}}, 1.5); }});
    r.push_back({"missile_warning", [] {
                     std::vector<std::array<double, 3>> p;
                     // Even beeps are at 1400 Hz and odd ones at 1100. With eight of them, 0.125 s
                     // apart, the alternation carries on across the loop's seam.
                     for (int k = 0; k < 8; k++) p.push_back({k * 0.125, 0.09, k % 2 ? 1100.0 : 1400.0});
                     return beeps(1.0, p, 3);
                 }});
    r.push_back({"targeted_tone", [] { return beeps(1.0, {{0, 0.15, 900}, {0.5, 0.15, 900}}, 2); }});
    // Weapons
    r.push_back({"gun_internal", [] {
                     Buf b = band_noise(0.13, 1400, 700, 0.7, 71);
                     env_decay(b, 0.018, 0.0005);
                     Buf th = glide(0.13, 140, 70);
                     env_decay(th, 0.035);
                     add(b, th, 1.2);
                     drive(b, 2.0);
                     return b;
                 }});
    r.push_back({"gun_external", [] {
                     Buf b = band_noise(0.25, 2200, 600, 0.6, 73);
                     env_decay(b, 0.03, 0.0005);
                     Buf th = glide(0.25, 120, 50);
                     env_decay(th, 0.06);
                     add(b, th, 1.0);
                     Buf tail = low_noise(0.25, 500, 74);
                     env_decay(tail, 0.08);
                     add(b, tail, 0.4);
                     drive(b, 1.8);
                     return b;
                 }});
    r.push_back({"missile_launch", [] {
                     Buf b = band_noise(1.6, 3000, 700, 1.0, 75);
                     Buf roar = low_noise(1.6, 500, 76);
                     add(b, roar, 0.9);
                     env_shape(b, [](double t) { return std::min(1.0, t / 0.03) * std::exp(-t / 0.5); });
                     Buf pop = explosion(0.3, 0.25, 77);
                     // Added after the envelope, which would otherwise soften the pop's own sharp
                     // start.
                     add(b, pop, 0.6);
                     return b;
                 }});
    r.push_back({"flare", [] {
                     Buf b = explosion(0.2, 0.1, 79);
                     Buf fizz = high_noise(0.8, 2500, 80);
                     env_shape(fizz, [](double t) { return std::min(1.0, t / 0.02) * std::exp(-t / 0.3); });
                     // The pop goes into the fizz, not the other way round: the result keeps the
                     // destination's 0.8 s, while b lasts only 0.2 s.
                     add(fizz, b, 1.0);
                     return fizz;
                 }});
    r.push_back({"chaff", [] {
                     Buf b = explosion(0.15, 0.08, 81);
                     Buf rustle = band_noise(0.6, 5000, 3500, 0.4, 82);
                     Rng g{83};
                     OnePole m;
                     // The gain itself is noise smoothed at 40 Hz, which makes the rustle flutter
                     // at random. g and m are captured by reference so that they advance from
                     // sample to sample.
                     env_shape(rustle, [&](double t) { return (0.4 + std::fabs(m.lp(g.next(), 40)) * 6) * std::exp(-t / 0.2); });
                     add(rustle, b, 0.8);
                     return rustle;
                 }});
    // Aircraft systems
    r.push_back({"engine_start", [] {
                     Buf b = make(2.6);
                     double ph = 0;
                     Buf rum = low_noise(2.6, 300, 85);
                     for (size_t i = 0; i < b.size(); i++) {
                         double t = t_of(i);
                         // The whine climbs from 150 Hz towards 1500 and is near 1003 Hz after 0.9
                         // s. The phase is summed in ph because the pitch keeps changing.
                         double f = 150 + 1350 * (1 - std::exp(-t / 0.9));
                         ph += 2 * kPi * f / kRate;
                         double g = std::min(1.0, t / 0.5);
                         b[i] = g * (0.25 * std::sin(ph) + 0.08 * std::sin(2 * ph)) +
                                rum[i] * std::min(1.0, t / 1.5) * (t > 0.8 ? 1 : 0.3);
                     }
                     Buf ign = explosion(0.5, 0.2, 86);
                     // Placed at 0.8 s, the moment the rumble above steps from 0.3 to its full
                     // share, so the ignition and the louder engine come together.
                     add(b, ign, 0.4, frames(0.8));
                     env_shape(b, [](double t) { return t > 2.3 ? std::exp(-(t - 2.3) / 0.1) : 1; });
                     return b;
                 }});
    r.push_back({"flaps", [] {
                     Buf b = buzz(1.2, 95, 12, 1.0);
                     lowpass(b, 1200);
                     Buf h = high_noise(1.2, 3000, 87);
                     add(b, h, 0.15);
                     // The 1.2 has to match the buffer's length: past that time the second factor
                     // turns negative and the sound would come back inverted.
                     env_shape(b, [](double t) { return std::min(1.0, t / 0.08) * std::min(1.0, (1.2 - t) / 0.1); });
                     return b;
                 }});
    r.push_back({"gear", [] {
                     Buf b = buzz(1.8, 140, 10, 1.0);
                     lowpass(b, 1400);
                     env_shape(b, [](double t) { return std::min(1.0, t / 0.1) * (t < 1.35 ? 0.7 : std::exp(-(t - 1.35) / 0.05)); });
                     Buf clunk = metal_hit(0.45, 0.45, 88);
                     // The clunk starts at 1.35 s, when the motor begins to die away, and its 0.45
                     // s end exactly with the buffer.
                     add(b, clunk, 1.0, frames(1.35));
                     return b;
                 }});
    r.push_back({"bay_door", [] {
                     Buf b = high_noise(1.0, 1500, 89);
                     env_shape(b, [](double t) { return std::min(1.0, t / 0.03) * std::exp(-t / 0.35) * 0.6; });
                     Buf clunk = metal_hit(0.3, 0.6, 90);
                     add(b, clunk, 1.0, frames(0.7));
                     return b;
                 }});
    r.push_back({"afterburner_on", [] {
                     Buf b = explosion(1.3, 0.5, 91);
                     Buf roar = low_noise(1.3, 600, 92);
                     env_shape(roar, [](double t) { return std::min(1.0, t / 0.15) * std::exp(-t / 0.6); });
                     add(b, roar, 0.8);
                     return b;
                 }});
    r.push_back({"afterburner_off", [] {
                     Buf b = make(1.0);
                     Rng g{93};
                     Svf f;
                     for (size_t i = 0; i < b.size(); i++) {
                         double t = t_of(i);
                         // The cutoff sinks from 2550 towards 150 Hz while the level fades, so the
                         // roar grows dull as it dies.
                         f.run(g.next(), 2400 * std::exp(-t / 0.3) + 150, 0.8);
                         b[i] = f.lp * std::exp(-t / 0.35);
                     }
                     return b;
                 }});
    r.push_back({"touchdown", [] {
                     Buf b = band_noise(0.5, 1900, 1500, 0.3, 95);
                     env_shape(b, [](double t) {
                         return std::min(1.0, t / 0.01) * std::exp(-t / 0.12) * (0.6 + 0.4 * std::sin(2 * kPi * 60 * t));
                     });
                     Buf th = low_noise(0.5, 200, 96);
                     env_decay(th, 0.08);
                     add(b, th, 1.0);
                     return b;
                 }});
    r.push_back({"eject", [] {
                     Buf b = explosion(0.4, 0.2, 97);
                     Buf rocket = high_noise(1.5, 700, 98);
                     Buf roar = low_noise(1.5, 450, 99);
                     add(rocket, roar, 1.0);
                     // The rocket is silent for the first 0.05 s, which leaves the charge added
                     // below to be heard alone.
                     env_shape(rocket, [](double t) { return t < 0.05 ? 0 : std::min(1.0, (t - 0.05) / 0.03) * std::exp(-(t - 0.05) / 0.4); });
                     add(rocket, b, 1.0);
                     return rocket;
                 }});
    r.push_back({"chute", [] {
                     Buf b = low_noise(1.3, 900, 101);
                     env_shape(b, [](double t) {
                         // The absolute value turns the 6 Hz sine into 12 flaps a second.
                         return std::min(1.0, t / 0.2) * std::exp(-t / 0.6) * (0.5 + 0.5 * std::fabs(std::sin(2 * kPi * 6 * t)));
                     });
                     Buf snap = low_noise(0.2, 1500, 102);
                     env_decay(snap, 0.03);
                     add(b, snap, 1.5, frames(0.35));
                     return b;
                 }});
    // Explosions and hits
    r.push_back({"explode_large", [] { return explosion(2.6, 1.3, 111); }});
    r.push_back({"crash", [] {
                     Buf b = explosion(3.0, 1.5, 113);
                     for (int k = 0; k < 6; k++) {
                         // Six hits from 0.3 to 1.65 s. The scale grows from 0.5 to 1.25, so each
                         // piece rings higher than the last, and each has its own noise seed.
                         Buf d = metal_hit(0.4, 0.5 + 0.15 * k, 114 + k);
                         add(b, d, 0.25, frames(0.3 + 0.27 * k));
                     }
                     return b;
                 }});
    r.push_back({"splash", [] {
                     Buf b = band_noise(1.5, 1200, 400, 0.5, 121);
                     env_shape(b, [](double t) { return std::min(1.0, t / 0.02) * std::exp(-t / 0.45); });
                     Rng g{122};
                     for (int k = 0; k < 14; k++) {
                         // Each bubble draws its time first, between 0.1 and 1.2 s, and then its
                         // pitch, between 500 and 1400 Hz; swapping the two would change the whole
                         // sound.
                         double at = 0.1 + 1.1 * g.unit(), f = 500 + 900 * g.unit();
                         Buf bub = glide(0.06, f, f * 1.8);
                         env_decay(bub, 0.015);
                         add(b, bub, 0.25, frames(at));
                     }
                     Buf th = low_noise(1.5, 180, 123);
                     env_decay(th, 0.3);
                     add(b, th, 0.8);
                     return b;
                 }});
    r.push_back({"explode_medium", [] { return explosion(1.9, 0.9, 131); }});
    r.push_back({"hit_light", [] { return metal_hit(0.35, 1.0, 133); }});
    r.push_back({"hit_heavy", [] {
                     Buf b = metal_hit(0.6, 0.7, 135);
                     Buf c = explosion(0.6, 0.3, 136);
                     add(b, c, 0.8);
                     return b;
                 }});
    r.push_back({"impact", [] { return explosion(1.0, 0.45, 137); }});
    r.push_back({"flak", [] {
                     Buf b = explosion(1.1, 0.6, 139);
                     Buf crack = high_noise(0.05, 1500, 140);
                     // The attack of 0.2 ms is a tenth of the default, which would blunt a crack
                     // that decays in 6 ms.
                     env_decay(crack, 0.006, 0.0002);
                     add(b, crack, 2.5);
                     return b;
                 }});
    // Messages and warnings
    r.push_back({"msg_beep", [] { return beeps(0.26, {{0, 0.09, 1320}, {0.12, 0.12, 1760}}, 1.2); }});
    r.push_back({"msg_alert", [] { return beeps(0.42, {{0, 0.1, 990}, {0.14, 0.1, 1180}, {0.28, 0.12, 1480}}, 1.2); }});
    r.push_back({"msg_leave", [] { return beeps(0.42, {{0, 0.1, 1480}, {0.14, 0.1, 1180}, {0.28, 0.12, 880}}, 1.2); }});
    r.push_back({"pull_up", [] {
                     Buf b = make(1.4);
                     for (int k = 0; k < 2; k++) {
                         Buf w = glide(0.5, 420, 1250);
                         // Clipped before the envelope, so the fades still shape the level
                         // smoothly; the other way round, tanh would steepen them.
                         for (double& x : w) x = std::tanh(3 * x);
                         env_shape(w, [](double t) { return std::min(1.0, t / 0.02) * std::min(1.0, (0.5 - t) / 0.03); });
                         add(b, w, 0.9, frames(0.65 * k));
                     }
                     return b;
                 }});
    r.push_back({"gear_warning", [] { return beeps(0.8, {{0, 0.3, 880}, {0.35, 0.4, 660}}, 0.8); }});
    r.push_back({"damage_warning", [] {
                     std::vector<std::array<double, 3>> p;
                     for (int k = 0; k < 3; k++) p.push_back({k * 0.3, 0.2, 1000});
                     return beeps(1.0, p, 2);
                 }});
    r.push_back({"speed_warning", [] {
                     std::vector<std::array<double, 3>> p;
                     // The beeps follow each other without a gap, and each fades in and out by
                     // itself, so the pitch changes without a click. Ten is even, so the
                     // alternation survives looping.
                     for (int k = 0; k < 10; k++) p.push_back({k * 0.1, 0.1, k % 2 ? 900.0 : 700.0});
                     return beeps(1.0, p, 1.5);
                 }});
    // Campaign radio messages
    for (int k = 1; k <= 6; k++) {
        // Static because the recipes keep only pointers to these names and main reads them after
        // this function has returned.
        static char names[6][16];
        std::snprintf(names[k - 1], sizeof names[0], "radio%d", k);
        double len = 1.6 + 0.35 * k;
        // len and k are captured by value, as both are gone when main calls make. The six messages
        // last from 1.95 to 3.7 s and use the seeds 201 to 206.
        r.push_back({names[k - 1], [len, k] { return radio(len, 200 + (uint32_t)k); }});
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sfxgen OUTDIR\n");
        return 2;
    }
    for (const Recipe& r : recipes()) {
        Buf b = r.make();
        // Brings each file to the same peak, so gains inside a recipe only balance its own layers.
        // How loud a sound is against the others is left to the volume in the bank.
        normalise(b);
        std::vector<int16_t> s(b.size());
        // After normalise the samples stay within 0.95, or about 31129, so the clamp only guards
        // the conversion to 16 bits against a higher peak setting.
        for (size_t i = 0; i < b.size(); i++) s[i] = (int16_t)std::lround(std::max(-1.0, std::min(1.0, b[i])) * 32767);
        std::string path = std::string(argv[1]) + "/" + r.file + ".wav";
        if (!plat_WriteFileAtomic(path.c_str(), pwf_MakeWav16(22050, s))) {
            // Stops at the first file that cannot be written; those already written stay in place.
            std::fprintf(stderr, "sfxgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
