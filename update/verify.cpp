// Manifest signatures (Ed25519) and file digests (SHA-256) with libsodium.
#include "update/verify.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/platform.h"
#include "update/update_local.h"

// Keeps one table of manifest entries and checks files against it. Verify_Load reads the two files
// and hands them to Verify_LoadBytes, which checks the signature over the raw bytes, parses the
// text into the table and sets loaded last. Verify_Find and Verify_File refuse to answer until
// then. The publisher's side walks a folder, writes the same text format that parse reads, and
// signs it. Both sides share the hashing, hex and name rules, so a change to the format must be
// made in parse and verify_MakeManifest together.
VerifyState Verify;

namespace {

bool sodium_ready() {
    // The static runs sodium_init once and keeps its result; it returns 1 when the library was
    // already initialised, which counts as success.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case is not the manifest's form
}

bool bad_char(unsigned char c) { return c < 32 || c == 127 || c == '\\' || c == ':'; }

// Parses manifest text into the table; false with a reason.
bool parse(std::span<const uint8_t> text, std::string* why) {
    size_t hl = std::strlen(VERIFY_MANIFEST_HEADER);
    if (text.size() < hl || std::memcmp(text.data(), VERIFY_MANIFEST_HEADER, hl) != 0) {
        *why = "the manifest has no header";
        return false;
    }
    size_t at = hl;
    const char* p = (const char*)text.data();
    while (at < text.size()) {
        const void* nl = std::memchr(p + at, '\n', text.size() - at);
        // Each entry must end in LF, so text cut off in its last line is refused.
        if (!nl) {
            *why = "the manifest's last line has no end";
            return false;
        }
        size_t end = (size_t)((const char*)nl - p);
        size_t len = end - at;
        const char* line = p + at;
        if (Verify.count >= VERIFY_MAX_ENTRIES) {
            *why = "the manifest lists too many files";
            return false;
        }
        // The entry is filled in place but counted only at the end of the loop, so a refused line
        // never becomes part of the table.
        VerifyEntry& e = Verify.entry[Verify.count];
        size_t i = 0;
        // The shortest entry has 64 digits, a space, one size digit, a space and one name byte: 68
        // bytes. This check also keeps the fixed-position reads below inside the line.
        bool ok = len > 2 * VERIFY_HASH_SIZE + 3;
        for (; ok && i < VERIFY_HASH_SIZE; i++) {
            int hi = hex_digit(line[2 * i]), lo = hex_digit(line[2 * i + 1]);
            if (hi < 0 || lo < 0) ok = false;
            else e.sha256[i] = (uint8_t)(hi << 4 | lo);
        }
        size_t k = 2 * VERIFY_HASH_SIZE;
        ok = ok && line[k++] == ' ';
        uint64_t size = 0;
        size_t digits = 0;
        // Nineteen digits always fit in 64 bits. A twentieth digit is left unread and then fails
        // the test for a space.
        while (ok && k < len && line[k] >= '0' && line[k] <= '9' && digits < 19) {
            size = size * 10 + (uint64_t)(line[k++] - '0');
            digits++;
        }
        ok = ok && digits > 0 && k < len && line[k++] == ' ';
        // The name is the rest of the line, so it may itself hold spaces.
        size_t name_len = ok ? len - k : 0;
        ok = ok && name_len > 0 && name_len <= VERIFY_NAME_MAX;
        if (ok) {
            std::memcpy(e.name, line + k, name_len);
            e.name[name_len] = 0;
            // A zero byte inside the name would make strlen shorter than name_len, so the line is
            // refused rather than the name being cut.
            ok = std::strlen(e.name) == name_len && verify_NameOk(e.name);
        }
        // Names must rise strictly in byte order: this refuses duplicates and gives Verify_Find
        // the order its binary search needs.
        if (ok && Verify.count > 0 && std::strcmp(Verify.entry[Verify.count - 1].name, e.name) >= 0) ok = false;
        if (!ok) {
            *why = "manifest line " + std::to_string(Verify.count + 2) + " is not sound";
            return false;
        }
        e.size = size;
        Verify.count++;
        at = end + 1;
    }
    return true;
}

}  // namespace

void Verify_Reset() {
    Verify.loaded = 0;
    Verify.count = 0;
}

bool Verify_LoadBytes(std::span<const uint8_t> manifest, std::span<const uint8_t> signature, std::string* why) {
    // Any earlier manifest is dropped first, so a failed load cannot leave old entries in use.
    Verify_Reset();
    if (!sodium_ready()) {
        *why = "the signature library cannot start";
        return false;
    }
    if (signature.size() != VERIFY_SIG_SIZE) {
        *why = "the signature has the wrong size";
        return false;
    }
    if (manifest.size() > VERIFY_MAX_MANIFEST) {
        *why = "the manifest is too large";
        return false;
    }
    bool good = false;
    // verify_AcceptedKey returns null past the last key, which ends the loop; one matching key is
    // enough.
    for (uint32_t i = 0; const uint8_t* key = verify_AcceptedKey(i); i++)
        if (crypto_sign_verify_detached(signature.data(), manifest.data(), manifest.size(), key) == 0) {
            good = true;
            break;
        }
    if (!good) {
        *why = "the manifest's signature does not verify";
        return false;
    }
    // Parsing starts only after the signature matched. A failure partway has already counted some
    // entries, so the table is reset.
    if (!parse(manifest, why)) {
        Verify_Reset();
        return false;
    }
    Verify.loaded = 1;
    return true;
}

bool Verify_Load(const char* manifest_file, const char* signature_file, std::string* why) {
    Verify_Reset();
    std::string m, s;
    if (!upd_ReadFile(manifest_file, &m, VERIFY_MAX_MANIFEST)) {
        *why = std::string("cannot read ") + manifest_file;
        return false;
    }
    // The limit refuses a longer file here; a shorter one is read and then refused by the size
    // check in Verify_LoadBytes.
    if (!upd_ReadFile(signature_file, &s, VERIFY_SIG_SIZE)) {
        *why = std::string("cannot read ") + signature_file;
        return false;
    }
    return Verify_LoadBytes({(const uint8_t*)m.data(), m.size()}, {(const uint8_t*)s.data(), s.size()}, why);
}

const VerifyEntry* Verify_Find(const char* name) {
    if (!Verify.loaded || !name) return nullptr;
    // Searches the half-open range lo to hi. With three entries it tries index 1 first, then index
    // 0 or 2. An empty table gives null at once.
    uint32_t lo = 0, hi = Verify.count;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        int c = std::strcmp(Verify.entry[mid].name, name);
        if (c == 0) return &Verify.entry[mid];
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

// The two names may differ: local_file is what gets hashed, while name selects the manifest entry.
// The size is compared before the digest so that the reason can give both sizes.
bool Verify_File(const char* local_file, const char* name, std::string* why) {
    if (!Verify.loaded) {
        *why = "no signed manifest is loaded";
        return false;
    }
    const VerifyEntry* e = Verify_Find(name);
    if (!e) {
        *why = std::string("the manifest does not list ") + name;
        return false;
    }
    uint8_t digest[VERIFY_HASH_SIZE];
    uint64_t size = 0;
    if (!verify_HashFile(local_file, digest, &size)) {
        *why = std::string("cannot read ") + local_file;
        return false;
    }
    if (size != e->size) {
        *why = std::string(name) + " has " + std::to_string(size) + " bytes, the manifest says " + std::to_string(e->size);
        return false;
    }
    if (sodium_memcmp(digest, e->sha256, VERIFY_HASH_SIZE) != 0) {
        *why = std::string(name) + " does not have the manifest's SHA-256";
        return false;
    }
    return true;
}

bool verify_HashFile(const char* path, uint8_t out[VERIFY_HASH_SIZE], uint64_t* size) {
    if (!sodium_ready()) return false;
    std::FILE* f = std::fopen(upd_Local(path).c_str(), "rb");
    if (!f) return false;
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    uint8_t buf[65536];
    uint64_t total = 0;
    size_t n;
    // Reads in 64 KB pieces, so memory use does not grow with the file. The loop also ends on a
    // read error, which ferror tells apart from the end of the file.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        crypto_hash_sha256_update(&st, buf, n);
        total += n;
    }
    bool ok = !std::ferror(f);
    std::fclose(f);
    crypto_hash_sha256_final(&st, out);
    *size = total;
    return ok;
}

bool verify_NameOk(const char* name) {
    size_t len = name ? std::strlen(name) : 0;
    if (len == 0 || len > VERIFY_NAME_MAX) return false;
    size_t start = 0;
    // Running to i == len treats the terminator as a last "/", so the final part is checked too.
    // "/a", "a//b" and "a/" each have an empty part and are refused.
    for (size_t i = 0; i <= len; i++) {
        if (i < len && name[i] != '/') {
            if (bad_char((unsigned char)name[i])) return false;
            continue;
        }
        size_t n = i - start;
        if (n == 0) return false;
        if (n == 1 && name[start] == '.') return false;
        if (n == 2 && name[start] == '.' && name[start + 1] == '.') return false;
        start = i + 1;
    }
    return true;
}

void verify_KeyPair(const uint8_t* seed, uint8_t pub[VERIFY_KEY_SIZE], uint8_t secret[VERIFY_SECRET_SIZE]) {
    sodium_ready();
    if (seed) crypto_sign_seed_keypair(pub, secret, seed);
    else crypto_sign_keypair(pub, secret);
}

bool verify_MakeManifest(const char* folder, std::string* text, std::string* why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path root(folder);
    if (!fs::is_directory(root, ec)) {
        *why = std::string(folder) + " is not a folder";
        return false;
    }
    std::vector<std::string> names;
    // The iterator does not descend into linked folders, and a link itself is refused below. When
    // increment fails, the iterator becomes the end and ec keeps the error for the check after the
    // loop.
    for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
        if (ec) break;
        fs::file_status st = it->symlink_status(ec);
        std::string rel = it->path().lexically_relative(root).generic_string();
        if (fs::is_symlink(st)) {
            *why = rel + " is a symbolic link";
            return false;
        }
        if (fs::is_directory(st)) continue;
        if (!fs::is_regular_file(st)) {
            *why = rel + " is not a plain file";
            return false;
        }
        // These two names are skipped only at the top of the folder; "sub/update.man" is listed
        // like other files.
        if (rel == VERIFY_MANIFEST_NAME || rel == VERIFY_SIGNATURE_NAME) continue;
        if (!verify_NameOk(rel.c_str())) {
            *why = "\"" + rel + "\" cannot be listed";
            return false;
        }
        names.push_back(rel);
    }
    if (ec) {
        *why = std::string("cannot read ") + folder;
        return false;
    }
    if (names.size() > VERIFY_MAX_ENTRIES) {
        *why = "too many files";
        return false;
    }
    // Folder order is unspecified, while parse demands rising byte order; std::string compares
    // bytes as unsigned, as strcmp does.
    std::sort(names.begin(), names.end());
    *text = VERIFY_MANIFEST_HEADER;
    for (const std::string& n : names) {
        uint8_t digest[VERIFY_HASH_SIZE];
        uint64_t size = 0;
        if (!verify_HashFile((root / n).string().c_str(), digest, &size)) {
            *why = "cannot read " + n;
            return false;
        }
        *text += verify_Hex(digest, VERIFY_HASH_SIZE) + " " + std::to_string(size) + " " + n + "\n";
    }
    return true;
}

void verify_Sign(std::span<const uint8_t> message, const uint8_t secret[VERIFY_SECRET_SIZE],
                 uint8_t sig[VERIFY_SIG_SIZE]) {
    sodium_ready();
    crypto_sign_detached(sig, nullptr, message.data(), message.size(), secret);
}

bool verify_SignFolder(const char* folder, const uint8_t secret[VERIFY_SECRET_SIZE], std::string* why) {
    std::string text;
    if (!verify_MakeManifest(folder, &text, why)) return false;
    uint8_t sig[VERIFY_SIG_SIZE];
    // The signature covers the same bytes that are written below, so the manifest file must not be
    // altered afterwards, not even in its line ends.
    verify_Sign({(const uint8_t*)text.data(), text.size()}, secret, sig);
    std::string base = std::string(folder) + "/";
    if (!plat_WriteFileAtomic((base + VERIFY_MANIFEST_NAME).c_str(), {(const uint8_t*)text.data(), text.size()}) ||
        !plat_WriteFileAtomic((base + VERIFY_SIGNATURE_NAME).c_str(), {sig, VERIFY_SIG_SIZE})) {
        *why = std::string("cannot write the manifest into ") + folder;
        return false;
    }
    return true;
}

// Writes the high four bits first, in lower case because hex_digit accepts no other; byte 167
// becomes "a7".
std::string verify_Hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s(2 * n, '0');
    for (size_t i = 0; i < n; i++) {
        s[2 * i] = digits[bytes[i] >> 4];
        s[2 * i + 1] = digits[bytes[i] & 15];
    }
    return s;
}

// The text must be exactly 2 * n digits. On a bad digit, the bytes before it have already been
// written to out.
bool verify_FromHex(const char* text, uint8_t* out, size_t n) {
    if (!text || std::strlen(text) != 2 * n) return false;
    for (size_t i = 0; i < n; i++) {
        int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = (uint8_t)(hi << 4 | lo);
    }
    return true;
}
