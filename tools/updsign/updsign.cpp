// updsign: signs an update server's folder for the update wizard.
//
//   updsign keygen SECRET PUBLIC   makes a key pair: the secret key (64 bytes
//                                  in hex, readable by the owner only) and
//                                  the public key (32 bytes in hex) that the
//                                  wizard is built with
//   updsign sign FOLDER SECRET     writes FOLDER/update.man, the manifest of
//                                  every file under FOLDER with its size and
//                                  SHA-256, and FOLDER/update.sig, its
//                                  signature by the secret key
//
// Exit code 0 on success, 1 on an error (said on standard error), 2 for a
// wrong command line.
#include <cstdio>
#include <string>

#include "platform/plat_fileio.h"
#include "platform/platform.h"
#include "update/update_local.h"
#include "update/verify.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: updsign keygen SECRET PUBLIC\n"
                 "       updsign sign FOLDER SECRET\n");
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "updsign: %s\n", why.c_str());
    return 1;
}

int keygen(const char* secret_file, const char* public_file) {
    uint8_t pub[VERIFY_KEY_SIZE], secret[VERIFY_SECRET_SIZE];
    verify_KeyPair(nullptr, pub, secret);
    std::string s = verify_Hex(secret, sizeof secret) + "\n", p = verify_Hex(pub, sizeof pub) + "\n";
    if (!plat_WriteFilePrivate(secret_file, {(const uint8_t*)s.data(), s.size()}))
        return fail(std::string("cannot write ") + secret_file);
    if (!plat_WriteFileAtomic(public_file, {(const uint8_t*)p.data(), p.size()}))
        return fail(std::string("cannot write ") + public_file);
    std::printf("%s", p.c_str());
    return 0;
}

int sign(const char* folder, const char* secret_file) {
    std::string text;
    if (!upd_ReadFile(secret_file, &text, 1024)) return fail(std::string("cannot read ") + secret_file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    uint8_t secret[VERIFY_SECRET_SIZE];
    if (!verify_FromHex(text.c_str(), secret, sizeof secret))
        return fail(std::string(secret_file) + " does not hold a secret key");
    std::string why;
    if (!verify_SignFolder(folder, secret, &why)) return fail(why);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string verb = argv[1];
    if (verb == "keygen" && argc == 4) return keygen(argv[2], argv[3]);
    if (verb == "sign" && argc == 4) return sign(argv[2], argv[3]);
    return usage();
}
