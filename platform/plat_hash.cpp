// SHA-256, HMAC-SHA-256 and random bytes from libsodium.
#include "plat_hash.h"

#include <sodium.h>

#include <cstdlib>

namespace {
void ready() {
    // The static runs sodium_init once, even with several threads calling. A result of 1 means
    // already started, so only a negative value counts as failure.
    static const bool ok = sodium_init() >= 0;
    if (!ok) std::abort();  // the library cannot start: nothing here can be trusted
}
}  // namespace

void plat_Sha256(const void* data, size_t size, uint8_t out[PLAT_SHA256_SIZE]) {
    ready();
    crypto_hash_sha256(out, (const unsigned char*)data, size);
}

void plat_HmacSha256(const void* key, size_t key_size, const void* data, size_t size, uint8_t out[PLAT_SHA256_SIZE]) {
    ready();
    // The streaming calls take a key of any length, where the one-shot call fixes it at 32 bytes.
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, (const unsigned char*)key, key_size);
    crypto_auth_hmacsha256_update(&st, (const unsigned char*)data, size);
    crypto_auth_hmacsha256_final(&st, out);
    // The state derives from the key, so it is wiped before the stack is reused.
    sodium_memzero(&st, sizeof st);
}

bool plat_EqualConstantTime(const uint8_t* a, const uint8_t* b, size_t size) {
    ready();
    return sodium_memcmp(a, b, size) == 0;
}

bool plat_RandomBytes(void* out, size_t size) {
    ready();
    randombytes_buf(out, size);
    return true;
}
