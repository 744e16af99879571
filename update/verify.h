// Verified downloads. The update server's folder carries a manifest that
// lists every file in it with its size and SHA-256, and an Ed25519
// signature of the manifest by the publisher's key. The wizard checks the
// signature with the public keys built into it, then checks every fetched
// file against the manifest before it is put in place, made executable or
// run; a file the manifest does not list, or lists differently, is refused.
//
// Manifest text (LF line ends, byte-exact, names sorted and unique):
//   "gyrfin update manifest 1\n"
//   then per file: 64 lower-case hex digits, " ", decimal size, " ", name, "\n"
// Names are relative to the server folder, "/" between parts, each part
// a plain name. The signature file holds the 64 signature bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

constexpr const char* VERIFY_MANIFEST_NAME = "update.man";
constexpr const char* VERIFY_SIGNATURE_NAME = "update.sig";
constexpr const char* VERIFY_MANIFEST_HEADER = "gyrfin update manifest 1\n";
constexpr uint32_t VERIFY_MAX_ENTRIES = 2048;
constexpr uint32_t VERIFY_MAX_MANIFEST = 512 * 1024;  // bytes
constexpr uint32_t VERIFY_NAME_MAX = 127;
constexpr size_t VERIFY_KEY_SIZE = 32;
constexpr size_t VERIFY_SECRET_SIZE = 64;
constexpr size_t VERIFY_SIG_SIZE = 64;
constexpr size_t VERIFY_HASH_SIZE = 32;

struct VerifyEntry {
    char name[VERIFY_NAME_MAX + 1];
    uint64_t size;
    uint8_t sha256[VERIFY_HASH_SIZE];
};

struct VerifyState {
    uint32_t loaded;  // 1 once a manifest with a good signature is in the table
    uint32_t count;
    VerifyEntry entry[VERIFY_MAX_ENTRIES];
};
extern VerifyState Verify;

// The public keys this build accepts (the key table is linked in: the
// release table holds the publisher's key alone; the test table also
// holds the tests' key and honours GYRFIN_UPDATE_PUBKEY, a key in hex that
// replaces the publisher's).
// The key of that index (32 bytes), or null past the last.
const uint8_t* verify_AcceptedKey(uint32_t index);

// Forgets the manifest: every later check fails until a load succeeds.
void Verify_Reset();
// Checks a signature of the manifest bytes against every accepted key,
// then parses it into the table. False (and an empty table) with a reason.
bool Verify_LoadBytes(std::span<const uint8_t> manifest, std::span<const uint8_t> signature, std::string* why);
// The same from the two local files.
bool Verify_Load(const char* manifest_file, const char* signature_file, std::string* why);
// The entry of a manifest name (exact match), or null.
const VerifyEntry* Verify_Find(const char* name);
// Whether the local file has the size and SHA-256 the manifest gives for
// name. False with a reason when not, or when no manifest is loaded.
bool Verify_File(const char* local_file, const char* name, std::string* why);

// SHA-256 of a file and its size; false when it cannot be read.
bool verify_HashFile(const char* path, uint8_t out[VERIFY_HASH_SIZE], uint64_t* size);
// Whether a manifest name is sound: 1..127 bytes, parts split by "/",
// none empty, ".", ".." or holding "\", ":" or control characters.
bool verify_NameOk(const char* name);

// Publisher side (the signing tool and the tests).
// A key pair from 32 seed bytes (a fresh random seed when seed is null).
void verify_KeyPair(const uint8_t* seed, uint8_t pub[VERIFY_KEY_SIZE], uint8_t secret[VERIFY_SECRET_SIZE]);
// The manifest text of every regular file under folder (the manifest and
// signature files themselves left out). False with a reason for a
// symbolic link, a name that is not sound, or too many files.
bool verify_MakeManifest(const char* folder, std::string* text, std::string* why);
void verify_Sign(std::span<const uint8_t> message, const uint8_t secret[VERIFY_SECRET_SIZE],
                 uint8_t sig[VERIFY_SIG_SIZE]);
// Writes folder/update.man and folder/update.sig.
bool verify_SignFolder(const char* folder, const uint8_t secret[VERIFY_SECRET_SIZE], std::string* why);

// Hex text of bytes, and back (false for a wrong length or a non-hex digit).
std::string verify_Hex(const uint8_t* bytes, size_t n);
bool verify_FromHex(const char* text, uint8_t* out, size_t n);
