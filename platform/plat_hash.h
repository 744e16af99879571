// SHA-256 and HMAC-SHA-256 (libsodium), for the session services' password proofs: a
// joining process proves that it knows the password without sending it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t PLAT_SHA256_SIZE = 32;

void plat_Sha256(const void* data, size_t size, uint8_t out[PLAT_SHA256_SIZE]);
void plat_HmacSha256(const void* key, size_t key_size, const void* data, size_t size, uint8_t out[PLAT_SHA256_SIZE]);
// Compares two byte strings in a time that does not depend on where they differ.
bool plat_EqualConstantTime(const uint8_t* a, const uint8_t* b, size_t size);
// Fills out with bytes from the system's random source.
bool plat_RandomBytes(void* out, size_t size);
