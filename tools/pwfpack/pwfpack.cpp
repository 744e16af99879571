// pwfpack MANIFEST WAVDIR OUT.pwf: builds a sound-trigger bank from a list
// of sounds and triggers. Manifest lines ('#' starts a comment):
//   sound "NAME" FILE.wav [VOLUME]
//   trigger KEY1 KEY2 KEY3 "NAME"
// Keys and volumes are decimal or 0x-hex; names are matched exactly.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "tools/pwfpack/pwf_writer.h"

namespace {

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// The next word, or the next "quoted text".
bool next_token(std::istringstream& in, std::string* out) {
    in >> std::ws;
    if (in.peek() == '"') {
        in.get();
        std::getline(in, *out, '"');
        // An empty pair of quotes succeeds with an empty string, since getline consumes the
        // closing quote; it fails only when nothing at all follows the opening one.
        return !in.fail();
    }
    return static_cast<bool>(in >> *out);
}

bool number(const std::string& s, uint32_t max, uint32_t* out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 0);
    // The whole word has to be a number: "12x" leaves end at the x and is refused. On overflow
    // strtoul returns its largest value, which is above both limits main passes, so the range test
    // catches that as well.
    if (s.empty() || *end || v > max) return false;
    *out = (uint32_t)v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pwfpack MANIFEST WAVDIR OUT.pwf\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "pwfpack: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<PwfSound> sounds;
    std::vector<PwfTrigger> triggers;
    std::string line;
    int n = 0;
    auto fail = [&](const char* why) {
        std::fprintf(stderr, "pwfpack: %s line %d: %s\n", argv[1], n, why);
        return 1;
    };
    while (std::getline(in, line)) {
        n++;
        // The cut comes before the line is split into words, so a '#' inside quotes ends the line
        // too.
        if (size_t h = line.find('#'); h != std::string::npos) line.resize(h);
        std::istringstream ls(line);
        std::string verb;
        if (!(ls >> verb)) continue;
        if (verb == "sound") {
            PwfSound s;
            std::string file, vol;
            if (!next_token(ls, &s.name) || !next_token(ls, &file)) return fail("sound needs a name and a file");
            if (s.name.empty() || s.name.size() > 23) return fail("a sound name has 1 to 23 characters");
            uint32_t v = 0;
            // The volume is optional. Leaving it out keeps v at 0, which the bank reads as 255, so
            // an explicit 0 means full volume as well.
            if (next_token(ls, &vol) && !number(vol, 255, &v)) return fail("bad volume");
            s.volume = (uint8_t)v;
            if (!read_file(std::string(argv[2]) + "/" + file, &s.wav)) return fail("cannot read the WAV file");
            sounds.push_back(std::move(s));
        } else if (verb == "trigger") {
            std::string k[3], name;
            uint32_t key[3];
            for (int i = 0; i < 3; i++)
                if (!next_token(ls, &k[i]) || !number(k[i], 0xFFFF, &key[i])) return fail("bad key");
            if (!next_token(ls, &name)) return fail("trigger needs a sound name");
            // The search sees only the sounds read so far, so a sound line must come before the
            // triggers that use it. With duplicate names the first wins. The index matches the
            // record order pwf_Build writes.
            size_t idx = 0;
            while (idx < sounds.size() && sounds[idx].name != name) idx++;
            if (idx == sounds.size()) return fail("trigger names an unknown sound");
            triggers.push_back(PwfTrigger{(uint16_t)key[0], (uint16_t)key[1], (uint16_t)key[2], (uint16_t)idx});
        } else {
            return fail("unknown line");
        }
    }
    // Reached only when the whole manifest has parsed, so a bad line leaves the output file
    // untouched.
    std::vector<uint8_t> bank = pwf_Build(sounds, triggers);
    if (!plat_WriteFileAtomic(argv[3], bank)) {
        std::fprintf(stderr, "pwfpack: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
