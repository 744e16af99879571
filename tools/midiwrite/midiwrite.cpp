// midiwrite SCORE OUT.mid: writes a Standard MIDI File (format 1) from a
// score in text.
//
// A score is lines of settings and music; "#" at the start of a word begins
// a comment.
//   song TEXT             the song's name (conductor track)
//   division N            ticks per quarter note (default 480)
//   meter N D             time signature (default 4 4)
//   tempo BPM [@BAR]      tempo from the song's start or from bar BAR (1-based)
//   track NAME            starts a track; then, for it:
//     channel N (1-16; 10 is drums)  program N (0-127)  volume N  pan N
//     reverb N  chorus N  gate PERCENT (how much of each note sounds)
//   | TOKENS              music of the current track, in order
// Tokens: a note "c4", "f#3", "bb2" (middle C is c4), notes joined by "+"
// sound together, "r" is a rest; ":N" after any of them sets the length
// (1 2 4 8 16 32, "." dotted, "t" triplet) for it and what follows; "vN"
// sets the velocity; "( ... )*N" repeats; "|" is a bar line and is only
// checked to fall on a bar. Drum names: kick snare rim clap hat ohat phat
// crash ride splash tom1 tom2 tom3 tom4 tamb cowbell shaker.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Event {
    uint64_t tick;
    int order;  // at one tick: note-offs first, then settings, then note-ons
    std::vector<uint8_t> bytes;
};

struct Track {
    std::string name;
    int channel = 0;
    int program = 0;
    int volume = 100;
    int pan = 64;
    int reverb = 40;
    int chorus = 0;
    int gate = 90;
    uint64_t time = 0;
    int velocity = 90;
    uint64_t length = 480;  // current note length in ticks
    std::vector<Event> events;
    int line = 0;
};

struct Score {
    std::string song;
    uint32_t division = 480;
    int meter_n = 4, meter_d = 4;
    std::vector<std::pair<uint32_t, double>> tempos;  // bar (0-based), bpm
    std::vector<Track> tracks;
};

[[noreturn]] void fail(const std::string& where, int line, const std::string& what) {
    std::fprintf(stderr, "%s:%d: %s\n", where.c_str(), line, what.c_str());
    std::exit(1);
}

const std::map<std::string, int>& drums() {
    static const std::map<std::string, int> m = {
        {"kick", 36}, {"snare", 38}, {"rim", 37}, {"clap", 39}, {"hat", 42}, {"ohat", 46},
        {"phat", 44}, {"crash", 49}, {"ride", 51}, {"splash", 55}, {"tom1", 50}, {"tom2", 48},
        {"tom3", 45}, {"tom4", 41}, {"tamb", 54}, {"cowbell", 56}, {"shaker", 70},
    };
    return m;
}

// A note name or drum name: its key, or -1.
int key_of(const std::string& t) {
    auto d = drums().find(t);
    if (d != drums().end()) return d->second;
    if (t.size() < 2) return -1;
    static const int base[] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    char c = (char)std::tolower((unsigned char)t[0]);
    if (c < 'a' || c > 'g') return -1;
    int k = base[c - 'a'];
    size_t i = 1;
    while (i < t.size() && (t[i] == '#' || t[i] == 'b')) k += t[i++] == '#' ? 1 : -1;
    if (i >= t.size()) return -1;
    bool neg = t[i] == '-';
    if (neg) i++;
    if (i + 1 != t.size() || !std::isdigit((unsigned char)t[i])) return -1;
    int octave = (t[i] - '0') * (neg ? -1 : 1);
    int key = (octave + 1) * 12 + k;
    return key >= 0 && key <= 127 ? key : -1;
}

uint64_t length_of(const std::string& t, uint32_t division, bool* ok) {
    size_t i = 0;
    while (i < t.size() && std::isdigit((unsigned char)t[i])) i++;
    int n = i ? std::atoi(t.substr(0, i).c_str()) : 0;
    *ok = n == 1 || n == 2 || n == 4 || n == 8 || n == 16 || n == 32;
    if (!*ok) return 0;
    uint64_t len = (uint64_t)division * 4 / (uint64_t)n;
    for (; i < t.size(); i++) {
        if (t[i] == '.') len = len * 3 / 2;
        else if (t[i] == 't') len = len * 2 / 3;
        else *ok = false;
    }
    return len;
}

void add(Track& tr, uint64_t tick, int order, std::vector<uint8_t> bytes) {
    tr.events.push_back(Event{tick, order, std::move(bytes)});
}

std::vector<std::string> tokens_of(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (std::isspace((unsigned char)c) || c == '(' || c == '|') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            if (c == '(' || c == '|') out.push_back(std::string(1, c));
        } else if (c == ')') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            cur.push_back(')');
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

uint64_t bar_ticks(const Score& s) { return (uint64_t)s.division * 4 * (uint64_t)s.meter_n / (uint64_t)s.meter_d; }

// Plays tokens [from, to) into the track.
void play(Score& s, Track& tr, const std::vector<std::string>& tok, size_t from, size_t to,
          const std::string& where, int line) {
    for (size_t i = from; i < to; i++) {
        const std::string& t = tok[i];
        if (t == "|") {
            if (tr.time % bar_ticks(s) != 0) fail(where, line, "bar line off the bar in track " + tr.name);
            continue;
        }
        if (t == "(") {
            int depth = 1;
            size_t j = i + 1;
            for (; j < to; j++) {
                if (tok[j] == "(") depth++;
                else if (tok[j].rfind(")", 0) == 0 && --depth == 0) break;
            }
            if (j >= to) fail(where, line, "a repeat without its \")*N\"");
            const std::string& close = tok[j];
            int times = close.size() > 2 && close[1] == '*' ? std::atoi(close.c_str() + 2) : 0;
            if (times < 1) fail(where, line, "a repeat needs \")*N\" with N of 1 or more");
            for (int r = 0; r < times; r++) play(s, tr, tok, i + 1, j, where, line);
            i = j;
            continue;
        }
        if (t[0] == 'v' && t.size() > 1 && std::isdigit((unsigned char)t[1])) {
            tr.velocity = std::atoi(t.c_str() + 1);
            if (tr.velocity < 1 || tr.velocity > 127) fail(where, line, "velocity must be 1-127");
            continue;
        }
        std::string body = t;
        size_t colon = t.find(':');
        if (colon != std::string::npos) {
            bool ok;
            tr.length = length_of(t.substr(colon + 1), s.division, &ok);
            if (!ok) fail(where, line, "bad length in \"" + t + "\"");
            body = t.substr(0, colon);
        }
        if (body != "r") {
            std::vector<int> keys;
            std::stringstream parts(body);
            std::string part;
            while (std::getline(parts, part, '+')) {
                int k = key_of(part);
                if (k < 0) fail(where, line, "not a note: \"" + part + "\"");
                keys.push_back(k);
            }
            uint64_t sounding = std::max<uint64_t>(1, tr.length * (uint64_t)tr.gate / 100);
            uint8_t ch = (uint8_t)tr.channel;
            for (int k : keys) {
                add(tr, tr.time, 2, {(uint8_t)(0x90 | ch), (uint8_t)k, (uint8_t)tr.velocity});
                // Note-off as a note-on of velocity 0, which running status shortens.
                add(tr, tr.time + sounding, 0, {(uint8_t)(0x90 | ch), (uint8_t)k, 0});
            }
        }
        tr.time += tr.length;
    }
}

int number(const std::string& v, int lo, int hi, const std::string& where, int line, const char* what) {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || n < lo || n > hi)
        fail(where, line, std::string(what) + " must be " + std::to_string(lo) + "-" + std::to_string(hi));
    return (int)n;
}

Score read_score(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail(path, 0, "cannot read it");
    Score s;
    std::string text;
    int line = 0;
    std::vector<std::pair<int, std::string>> music;  // per track, later
    while (std::getline(in, text)) {
        line++;
        // "#" after a note name is a sharp; at a word's start it begins a comment.
        for (size_t i = 0; i < text.size(); i++)
            if (text[i] == '#' && (i == 0 || std::isspace((unsigned char)text[i - 1]))) {
                text.erase(i);
                break;
            }
        std::stringstream ss(text);
        std::string key;
        if (!(ss >> key)) continue;
        std::string rest;
        std::getline(ss, rest);
        rest.erase(0, rest.find_first_not_of(" \t"));
        while (!rest.empty() && std::isspace((unsigned char)rest.back())) rest.pop_back();
        if (key[0] == '|') {
            if (s.tracks.empty()) fail(path, line, "music before any track");
            Track& tr = s.tracks.back();
            play(s, tr, tokens_of(text), 0, tokens_of(text).size(), path, line);
            continue;
        }
        if (key == "song") s.song = rest;
        else if (key == "division") s.division = (uint32_t)number(rest, 24, 0x7FFF, path, line, "division");
        else if (key == "meter") {
            std::stringstream m(rest);
            std::string n, d;
            m >> n >> d;
            s.meter_n = number(n, 1, 32, path, line, "meter");
            s.meter_d = number(d, 1, 32, path, line, "meter");
            if (s.meter_d & (s.meter_d - 1)) fail(path, line, "the meter's unit must be a power of 2");
        } else if (key == "tempo") {
            std::stringstream m(rest);
            double bpm = 0;
            std::string at;
            m >> bpm >> at;
            if (bpm < 10 || bpm > 400) fail(path, line, "tempo must be 10-400");
            uint32_t bar = 0;
            if (!at.empty()) {
                if (at[0] != '@') fail(path, line, "tempo's bar is written @BAR");
                bar = (uint32_t)number(at.substr(1), 1, 100000, path, line, "bar") - 1;
            }
            s.tempos.emplace_back(bar, bpm);
        } else if (key == "track") {
            if (s.tracks.size() >= 15) fail(path, line, "at most 15 tracks");
            s.tracks.emplace_back();
            s.tracks.back().name = rest;
            s.tracks.back().line = line;
            s.tracks.back().length = s.division;
        } else {
            if (s.tracks.empty()) fail(path, line, "\"" + key + "\" outside a track");
            Track& tr = s.tracks.back();
            if (key == "channel") tr.channel = number(rest, 1, 16, path, line, "channel") - 1;
            else if (key == "program") tr.program = number(rest, 0, 127, path, line, "program");
            else if (key == "volume") tr.volume = number(rest, 0, 127, path, line, "volume");
            else if (key == "pan") tr.pan = number(rest, 0, 127, path, line, "pan");
            else if (key == "reverb") tr.reverb = number(rest, 0, 127, path, line, "reverb");
            else if (key == "chorus") tr.chorus = number(rest, 0, 127, path, line, "chorus");
            else if (key == "gate") tr.gate = number(rest, 1, 100, path, line, "gate");
            else fail(path, line, "unknown setting \"" + key + "\"");
        }
    }
    if (s.tracks.empty()) fail(path, line, "no tracks");
    if (s.tempos.empty()) s.tempos.emplace_back(0, 120.0);
    return s;
}

void put_varlen(std::vector<uint8_t>& out, uint64_t v) {
    uint8_t tmp[5];
    int n = 0;
    tmp[n++] = (uint8_t)(v & 0x7F);
    while ((v >>= 7) != 0) tmp[n++] = (uint8_t)(0x80 | (v & 0x7F));
    while (n) out.push_back(tmp[--n]);
}

void put_be(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) out.push_back((uint8_t)(v >> (8 * i)));
}

// A track chunk: events in time order, running status for channel messages,
// the end-of-track event at `end`.
std::vector<uint8_t> track_chunk(std::vector<Event> ev, uint64_t end) {
    std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> data;
    uint64_t at = 0;
    uint8_t running = 0;
    for (const Event& e : ev) {
        put_varlen(data, e.tick - at);
        at = e.tick;
        uint8_t status = e.bytes[0];
        size_t from = 0;
        if (status < 0xF0) {
            if (status == running) from = 1;
            running = status;
        } else {
            running = 0;
        }
        data.insert(data.end(), e.bytes.begin() + (long)from, e.bytes.end());
    }
    put_varlen(data, end - at);
    data.insert(data.end(), {0xFF, 0x2F, 0x00});
    std::vector<uint8_t> chunk = {'M', 'T', 'r', 'k'};
    put_be(chunk, (uint32_t)data.size(), 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    return chunk;
}

std::vector<uint8_t> meta(uint8_t type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> b = {0xFF, type};
    put_varlen(b, body.size());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

std::vector<uint8_t> text_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: midiwrite SCORE OUT.mid\n");
        return 2;
    }
    Score s = read_score(argv[1]);
    uint64_t end = 0;
    for (const Track& t : s.tracks) end = std::max(end, t.time);
    for (const Track& t : s.tracks)
        if (t.time != end)
            fail(argv[1], t.line, "track " + t.name + " is shorter than the song (" + std::to_string(t.time) +
                                      " of " + std::to_string(end) + " ticks)");
    // Every track ends on the song's last bar, so a looping song comes round
    // in time.
    uint64_t bar = bar_ticks(s);
    end = (end + bar - 1) / bar * bar;

    std::vector<Event> conductor;
    if (!s.song.empty()) conductor.push_back(Event{0, 0, meta(0x03, text_of(s.song))});
    int dd = 0;
    while ((1 << dd) < s.meter_d) dd++;
    conductor.push_back(Event{0, 1, meta(0x58, {(uint8_t)s.meter_n, (uint8_t)dd, 24, 8})});
    // General MIDI on, so the synthesizer starts from its plain state.
    conductor.push_back(Event{0, 2, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}});
    for (auto [b, bpm] : s.tempos) {
        uint32_t us = (uint32_t)(60000000.0 / bpm + 0.5);
        conductor.push_back(Event{b * bar, 3, meta(0x51, {(uint8_t)(us >> 16), (uint8_t)(us >> 8), (uint8_t)us})});
    }

    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    put_be(out, (uint32_t)s.tracks.size() + 1, 2);
    put_be(out, s.division, 2);
    std::vector<uint8_t> c = track_chunk(conductor, end);
    out.insert(out.end(), c.begin(), c.end());
    for (Track& t : s.tracks) {
        uint8_t ch = (uint8_t)t.channel;
        std::vector<Event> ev = t.events;
        ev.push_back(Event{0, 1, meta(0x03, text_of(t.name))});
        ev.push_back(Event{0, 1, {(uint8_t)(0xC0 | ch), (uint8_t)t.program}});
        ev.push_back(Event{0, 1, {(uint8_t)(0xB0 | ch), 7, (uint8_t)t.volume}});
        ev.push_back(Event{0, 1, {(uint8_t)(0xB0 | ch), 10, (uint8_t)t.pan}});
        ev.push_back(Event{0, 1, {(uint8_t)(0xB0 | ch), 91, (uint8_t)t.reverb}});
        ev.push_back(Event{0, 1, {(uint8_t)(0xB0 | ch), 93, (uint8_t)t.chorus}});
        std::vector<uint8_t> chunk = track_chunk(ev, end);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    std::ofstream f(argv[2], std::ios::binary);
    f.write((const char*)out.data(), (std::streamsize)out.size());
    if (!f) {
        std::fprintf(stderr, "midiwrite: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
