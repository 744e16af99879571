// Signed manifests: which signatures and manifests are taken, and which
// files pass against them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/plat_hash.h"
#include "tests/support/files.h"
#include "tests/update/update_harness.h"
#include "update/verify.h"

namespace {

// Gives the 64 lower-case hex digits a manifest line begins with; the row with a digest in
// capitals shows that the case matters.
std::string sha_hex(const std::string& bytes) {
    uint8_t d[32];
    plat_Sha256(bytes.data(), bytes.size(), d);
    return verify_Hex(d, 32);
}

// Signs the exact bytes of the text. The signature goes back with an explicit length of 64 because
// raw bytes may hold a zero, where a C string would end.
std::string sign_with(const std::string& text, const uint8_t secret[64]) {
    uint8_t sig[64];
    verify_Sign({(const uint8_t*)text.data(), text.size()}, secret, sig);
    return std::string((const char*)sig, 64);
}

bool load(const std::string& manifest, const std::string& sig, std::string* why) {
    return Verify_LoadBytes({(const uint8_t*)manifest.data(), manifest.size()}, {(const uint8_t*)sig.data(), sig.size()},
                            why);
}

// The accepted manifest is global state and the key setting belongs to the process, so the first
// is reset before and after each test and the second removed after it; a key left set would make a
// later test accept signatures it expects to be refused.
struct VerifyTest : testing::Test {
    void SetUp() override { Verify_Reset(); }
    void TearDown() override {
        Verify_Reset();
        unsetenv("GYRFIN_UPDATE_PUBKEY");
    }
};

TEST_F(VerifyTest, OnlyAManifestSignedByAnAcceptedKeyIsTaken) {
    uint8_t test_secret[64], other_pub[32], other_secret[64];
    upd_TestSecret(test_secret);
    // This pair is valid but nobody accepts it, so its signature fails on whose it is, not on its
    // form.
    verify_KeyPair(nullptr, other_pub, other_secret);
    const std::string good = std::string(VERIFY_MANIFEST_HEADER) + sha_hex("abc") + " 3 a.dat\n" + sha_hex("") +
                             " 0 english/b.dat\n";
    std::string flipped = good;
    // The third byte from the end is the "a" of ".dat", before "t" and the line end; it becomes a
    // backquote, so the size and line structure stay as signed.
    flipped[flipped.size() - 3] ^= 1;
    std::string sig = sign_with(good, test_secret);
    std::string bad_sig = sig;
    bad_sig[10] ^= 0x40;
    auto signed_text = [&](const std::string& t) { return std::make_pair(t, sign_with(t, test_secret)); };
    struct Row {
        const char* what;
        std::string manifest, sig;
        bool ok;
        const char* says;
    } rows[] = {
        {"signed by the tests' key", good, sig, true, ""},
        {"a byte of the manifest changed", flipped, sig, false, "does not verify"},
        {"a byte of the signature changed", good, bad_sig, false, "does not verify"},
        {"signed by a key nobody accepts", good, sign_with(good, other_secret), false, "does not verify"},
        {"a signature cut short", good, sig.substr(0, 63), false, "wrong size"},
        {"no signature", good, "", false, "wrong size"},
        {"signed but without the header", signed_text(good.substr(5)).first, signed_text(good.substr(5)).second, false,
         "no header"},
        {"signed but unsorted",
         signed_text(std::string(VERIFY_MANIFEST_HEADER) + sha_hex("") + " 0 b\n" + sha_hex("") + " 0 a\n").first,
         signed_text(std::string(VERIFY_MANIFEST_HEADER) + sha_hex("") + " 0 b\n" + sha_hex("") + " 0 a\n").second,
         false, "line 3"},
        {"signed but a name leaves the folder",
         signed_text(std::string(VERIFY_MANIFEST_HEADER) + sha_hex("") + " 0 ../x\n").first,
         signed_text(std::string(VERIFY_MANIFEST_HEADER) + sha_hex("") + " 0 ../x\n").second, false, "line 2"},
        {"signed but a digest in capitals",
         signed_text(std::string(VERIFY_MANIFEST_HEADER) + std::string(64, 'A') + " 0 x\n").first,
         signed_text(std::string(VERIFY_MANIFEST_HEADER) + std::string(64, 'A') + " 0 x\n").second, false, "line 2"},
        {"signed but the last line has no end", signed_text(good.substr(0, good.size() - 1)).first,
         signed_text(good.substr(0, good.size() - 1)).second, false, "no end"},
    };
    for (const Row& r : rows) {
        std::string why;
        EXPECT_EQ(load(r.manifest, r.sig, &why), r.ok) << r.what;
        EXPECT_NE(why.find(r.says), std::string::npos) << r.what << ": " << why;
        // No reset comes between the rows: the second is refused right after the first was loaded,
        // so a refusal must also drop the manifest held before.
        EXPECT_EQ(Verify.loaded, r.ok ? 1u : 0u) << r.what;
        if (!r.ok) {
            EXPECT_EQ(Verify_Find("a.dat"), nullptr) << r.what << ": nothing of a refused manifest is used";
        }
    }
    std::string why;
    ASSERT_TRUE(load(good, sig, &why)) << why;
    ASSERT_NE(Verify_Find("english/b.dat"), nullptr);
    EXPECT_EQ(Verify_Find("english/b.dat")->size, 0u);
    EXPECT_EQ(Verify_Find("b.dat"), nullptr);
}

TEST_F(VerifyTest, TheSettingReplacesThePublishersKeyInATestBuild) {
    uint8_t pub[32], secret[64];
    verify_KeyPair(nullptr, pub, secret);
    const std::string text = std::string(VERIFY_MANIFEST_HEADER) + sha_hex("x") + " 1 x\n";
    std::string why;
    // Refused first, so the success after the setting is made can only come from the setting.
    EXPECT_FALSE(load(text, sign_with(text, secret), &why));
    setenv("GYRFIN_UPDATE_PUBKEY", verify_Hex(pub, 32).c_str(), 1);
    EXPECT_TRUE(load(text, sign_with(text, secret), &why)) << why;
    uint8_t test_secret[64];
    upd_TestSecret(test_secret);
    EXPECT_TRUE(load(text, sign_with(text, test_secret), &why)) << "the tests' key stays accepted";
    setenv("GYRFIN_UPDATE_PUBKEY", "not hex", 1);
    EXPECT_FALSE(load(text, sign_with(text, secret), &why)) << "a bad setting is no key";
}

TEST_F(VerifyTest, FilesAreCheckedBySizeAndDigest) {
    TestFolder f;
    std::filesystem::create_directories(f.dir + "/server/english");
    f.write("server/a.dat", "alpha");
    // The explicit 5 is needed because the bytes start with a zero. CR LF, 0x1A and 0xFF would
    // show any handling of the file as text.
    f.write("server/english/b.dat", std::string("\0\r\n\x1a\xff", 5));
    f.write("server/empty.dat", "");
    upd_SignWithTestKey(f.dir + "/server");
    // Whole paths are sorted bytewise: "empty.dat" comes before "english/b.dat" because "m" is
    // less than "n", with no grouping by folder. The manifest does not list itself.
    EXPECT_EQ(f.read("server/update.man"), std::string(VERIFY_MANIFEST_HEADER) + sha_hex("alpha") + " 5 a.dat\n" +
                                               sha_hex("") + " 0 empty.dat\n" + sha_hex(std::string("\0\r\n\x1a\xff", 5)) +
                                               " 5 english/b.dat\n");
    ASSERT_TRUE(upd_LoadManifestOf(f.dir + "/server"));
    f.write("good.tmp", "alpha");
    f.write("longer.tmp", "alphab");
    // Same length as "alpha", so the size check lets it pass and only the digest can tell.
    f.write("changed.tmp", "alphA");
    f.write("empty.tmp", "");
    struct Row {
        const char* file;
        const char* name;
        bool ok;
        const char* says;
    } rows[] = {
        {"good.tmp", "a.dat", true, ""},
        {"longer.tmp", "a.dat", false, "has 6 bytes, the manifest says 5"},
        {"changed.tmp", "a.dat", false, "SHA-256"},
        {"good.tmp", "unlisted.dat", false, "does not list"},
        {"good.tmp", "A.DAT", false, "does not list"},
        {"empty.tmp", "empty.dat", true, ""},
        {"missing.tmp", "a.dat", false, "cannot read"},
    };
    for (const Row& r : rows) {
        std::string why;
        EXPECT_EQ(Verify_File(r.file, r.name, &why), r.ok) << r.file << " as " << r.name;
        EXPECT_NE(why.find(r.says), std::string::npos) << why;
    }
    Verify_Reset();
    std::string why;
    EXPECT_FALSE(Verify_File("good.tmp", "a.dat", &why)) << "with no manifest nothing passes";
}

TEST_F(VerifyTest, ServerFoldersWithLinksOrOddNamesAreNotSigned) {
    TestFolder f;
    std::filesystem::create_directories(f.dir + "/s1");
    f.write("s1/a.dat", "a");
    // The link leads out of the folder, so following it would sign a file from elsewhere.
    std::filesystem::create_symlink("/etc/hostname", f.dir + "/s1/link.dat");
    std::string text, why;
    EXPECT_FALSE(verify_MakeManifest((f.dir + "/s1").c_str(), &text, &why));
    EXPECT_NE(why.find("link.dat is a symbolic link"), std::string::npos) << why;
    std::filesystem::create_directories(f.dir + "/s2");
    // A backslash is an ordinary character in a Linux file name, so the file can exist although
    // its name may not be listed.
    f.write("s2/a\\b.dat", "a");
    EXPECT_FALSE(verify_MakeManifest((f.dir + "/s2").c_str(), &text, &why));
    EXPECT_NE(why.find("cannot be listed"), std::string::npos) << why;
    struct Name {
        const char* name;
        bool ok;
    } names[] = {{"a.dat", true},   {"english/a.dat", true}, {"../a", false}, {"a/../b", false}, {"/a", false},
                 {"a//b", false},   {"a/", false},           {"./a", false},  {"c:a", false},    {"a\\b", false},
                 {"a\nb", false},   {"", false},             {"a b", true}};
    // "a b" is allowed although spaces part the fields, since the name is the last field of its
    // line; a line feed would split the line.
    for (const Name& n : names) EXPECT_EQ(verify_NameOk(n.name), n.ok) << n.name;
}

}  // namespace
