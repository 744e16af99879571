// The FTP client against a scripted server in this process: how replies
// are framed (coalesced, split, multi-line), transfers that fail part-way
// or never start, a server that falls silent, and a data connection from
// a host other than the server's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/update/update_harness.h"
#include "update/ftp.h"
#include "update/update_local.h"
#include "update/xfer.h"

namespace {

using S = FakeStep;

// The login as the client goes through it, the greeting given.
std::vector<FakeStep> login(const std::string& greeting) {
    // The expected strings are shorter than the lines the client sends: "PASS " stands without the
    // password, which CommandsAreSentAsWritten checks in full.
    return {{S::Send, greeting}, {S::Expect, "USER anonymous"}, {S::Send, "331 Password please.\r\n"},
            {S::Expect, "PASS "}, {S::Send, "230 Logged in.\r\n"}};
}

// A braced list cannot stand beside a +, so the rows below write out std::vector<FakeStep>{...}
// for the steps they add.
std::vector<FakeStep> operator+(std::vector<FakeStep> a, const std::vector<FakeStep>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// FtpInit has to come first, and it answers FTP_ALREADY_INIT while the module is open. The check
// is an EXPECT because an ASSERT can only stand in a function that returns nothing.
int32_t connect_to(UpdHarness& h, const FakeFtp& server) {
    EXPECT_EQ(FtpInit(false), FTP_OK);
    return FtpConnect(h.window, server.Address().c_str(), "anonymous", FTP_PASSWORD);
}

// The CWD that ends each row must succeed, which shows that the client is still in step: had it
// taken "220-Welcome." for the whole greeting, the next line would have been read as the reply to
// USER. In the first row the 331 arrives before USER is sent, so bytes behind a complete reply
// must be kept. A reply opened by "250-" runs on until a line with "250" and a space; the " 331"
// and "226" lines inside it are text.
TEST(UpdateFtpFraming, RepliesAreFramedWhateverTheirSegments) {
    struct Row {
        const char* what;
        std::vector<FakeStep> script;
    } rows[] = {
        {"greeting and the reply to USER in one segment",
         {{S::Send, "220 Ready.\r\n331 Password please.\r\n"}, {S::Expect, "USER anonymous"}, {S::Expect, "PASS "},
          {S::Send, "230 Logged in.\r\n"}, {S::Expect, "CWD /a"}, {S::Send, "250 Done.\r\n"}}},
        {"a multi-line greeting in one segment",
         login("220-Welcome.\r\n220-Files for the product.\r\n220 Ready.\r\n") +
             std::vector<FakeStep>{{S::Expect, "CWD /a"}, {S::Send, "250 Done.\r\n"}}},
        {"a multi-line greeting split over segments",
         std::vector<FakeStep>{{S::Send, "220-Wel"}, {S::Sleep, "", 50}, {S::Send, "come.\r\n22"}, {S::Sleep, "", 50},
                               {S::Send, "0 Ready.\r\n"}} +
             std::vector<FakeStep>{{S::Expect, "USER anonymous"}, {S::Send, "331 Password please.\r\n"},
                                   {S::Expect, "PASS "}, {S::Send, "230 Logged in.\r\n"}, {S::Expect, "CWD /a"},
                                   {S::Send, "250 Done.\r\n"}}},
        {"a reply split in the middle of its line",
         login("220 Ready.\r\n") +
             std::vector<FakeStep>{{S::Expect, "CWD /a"}, {S::Send, "25"}, {S::Sleep, "", 50}, {S::Send, "0 Done.\r\n"}}},
        {"a multi-line reply whose inner lines carry other codes",
         login("220 Ready.\r\n") + std::vector<FakeStep>{{S::Expect, "CWD /a"},
                                                         {S::Send, "250-Here:\r\n 331 not a reply\r\n226 nor this\r\n250 Done.\r\n"}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        UpdHarness h;
        FakeFtp server(r.script);
        bool ok = h.RunWorker([&] {
            EXPECT_EQ(connect_to(h, server), FTP_OK) << FtpLastError();
            EXPECT_EQ(FtpChangeDir(h.window, "/a"), FTP_OK) << FtpLastError();
        });
        EXPECT_TRUE(ok) << "the client hung";
        std::string commands = server.Commands();
        EXPECT_EQ(server.failure, "");
        EXPECT_EQ(commands.substr(0, 15), "USER anonymous\n");
        EXPECT_NE(commands.find("CWD /a\n"), std::string::npos) << commands;
    }
}

// The server sends nothing after CWD /b, so the only answer is the "250 Second." that came with
// the reply to CWD /a. A client that dropped left-over bytes before a command would wait here for
// its time-out. The 550 to CWD /c shows that the replies have not slipped by one.
TEST(UpdateFtpFraming, TwoRepliesOfOneCodeInOneSegmentAnswerTwoCommands) {
    UpdHarness h;
    FakeFtp server(login("220 Ready.\r\n") +
                   std::vector<FakeStep>{{S::Expect, "CWD /a"}, {S::Send, "250 First.\r\n250 Second.\r\n"}, {S::Expect, "CWD /b"},
                                         {S::Expect, "CWD /c"}, {S::Send, "550 No such folder.\r\n"}});
    ASSERT_TRUE(h.RunWorker([&] {
        ASSERT_EQ(connect_to(h, server), FTP_OK) << FtpLastError();
        EXPECT_EQ(FtpChangeDir(h.window, "/a"), FTP_OK);
        EXPECT_EQ(FtpChangeDir(h.window, "/b"), FTP_OK) << "the second 250 answers the second command";
        EXPECT_STREQ(Ftp.reply, "250 Second.");
        EXPECT_EQ(FtpChangeDir(h.window, "/c"), FTP_BAD_REPLY);
        // The size counts the reply without its line end: "550 No such folder." is 19 characters.
        EXPECT_STREQ(FtpLastError(), "FTP_ERR: Server response 550 No such folder. (19 bytes)");
    }));
    EXPECT_EQ(server.failure, "");
}

// One fetch through the transfer layer after the login: the result, the
// local file and the error texts.
struct Fetch {
    // Stays 0 when no connection could be made; a failed fetch gives -1. The folder, harness and
    // server are locals of fetch(), so the results are copied here before they go.
    int64_t got = 0;
    std::string bytes;
    bool exists = false;
    std::vector<std::string> messages;
    bool abort = false;
    std::string commands;
    bool intruder_refused = false;
};

// The size is what the update list would give for the file, and FileGet holds the transfer to it.
// Being declared first, the folder is destroyed last, after the server and the harness.
Fetch fetch(const std::vector<FakeStep>& after_login, uint32_t size, uint32_t timeout_ms = 5000) {
    TestFolder f;
    UpdHarness h(timeout_ms);
    FakeFtp server(login("220 Ready.\r\n") + after_login);
    Fetch out;
    EXPECT_TRUE(h.RunWorker([&] {
        EXPECT_EQ(FileInit(h.window), 1);
        if (FileConnect(h.window, server.Address().c_str()) != 1) return;
        out.got = FileGet(h.window, "file.bin", "local.bin", size);
    }));
    out.exists = upd_Exists("local.bin");
    out.bytes = f.read("local.bin");
    out.messages = UpdHarness::Messages();
    out.abort = Transfer.abort;
    out.commands = server.Commands();
    out.intruder_refused = server.intruder_refused;
    EXPECT_EQ(server.failure, "");
    return out;
}

// Ends right after RETR, so that a row decides what comes next: the 150, an error or the data
// connection. The last two numbers of PORT give the data port and can differ from run to run, so
// the expected text stops at the address.
std::vector<FakeStep> retr_start() {
    return {{S::Expect, "TYPE I"}, {S::Send, "200 Binary.\r\n"}, {S::Expect, "PORT 127,0,0,1,"},
            {S::Send, "200 PORT fine.\r\n"}, {S::Expect, "RETR file.bin"}};
}

// Two conditions decide, and the failing transfers break them one at a time. With "426 after every
// byte" all 14 bytes came but the last reply is no success; with "a 226 after too few bytes" the
// reply is good but only 5 bytes came. The first two rows change only the order in which replies
// and data reach the client, which must not matter.
TEST(UpdateFtpFraming, TransfersSucceedOnlyWithAFinalTwoHundredAndTheListedSize) {
    // The length is given because the third byte is zero: built from the literal alone, the string
    // would stop after two bytes.
    const std::string body("\x0d\x0a\x00\x1a\xff-binary-\r\n", 14);
    struct Row {
        const char* what;
        std::vector<FakeStep> script;
        uint32_t size;
        bool ok;
        const char* says;  // in the message shown on failure
    } rows[] = {
        {"150 and 226 in one segment",
         retr_start() + std::vector<FakeStep>{{S::Send, "150 Opening.\r\n226 Done.\r\n"}, {S::DataConnect},
                                              {S::DataSend, body}, {S::DataClose}},
         14, true, ""},
        {"the data connection made before the reply to RETR",
         retr_start() + std::vector<FakeStep>{{S::DataConnect}, {S::DataSend, body}, {S::DataClose},
                                              {S::Send, "150 Opening.\r\n"}, {S::Sleep, "", 100}, {S::Send, "226 Done.\r\n"}},
         14, true, ""},
        {"550 on RETR", retr_start() + std::vector<FakeStep>{{S::Send, "550 No such file.\r\n"}}, 14, false,
         "FTP_ERR: Server response 550 No such file."},
        {"451 after part of the file",
         retr_start() + std::vector<FakeStep>{{S::Send, "150 Opening.\r\n"}, {S::DataConnect}, {S::DataSend, body.substr(0, 5)},
                                              {S::DataClose}, {S::Send, "451 Local error.\r\n"}},
         14, false, "FTP_ERR: Server response 451 Local error."},
        {"426 after every byte",
         retr_start() + std::vector<FakeStep>{{S::Send, "150 Opening.\r\n"}, {S::DataConnect}, {S::DataSend, body},
                                              {S::DataClose}, {S::Send, "426 Transfer aborted.\r\n"}},
         14, false, "FTP_ERR: Server response 426 Transfer aborted."},
        {"a 226 after too few bytes",
         retr_start() + std::vector<FakeStep>{{S::Send, "150 Opening.\r\n"}, {S::DataConnect}, {S::DataSend, body.substr(0, 5)},
                                              {S::DataClose}, {S::Send, "226 Done.\r\n"}},
         14, false, "arrived with 5 bytes, not 14"},
        {"more bytes than the list gives",
         retr_start() + std::vector<FakeStep>{{S::Send, "150 Opening.\r\n"}, {S::DataConnect}, {S::DataSend, body + body},
                                              {S::DataClose}, {S::Send, "226 Done.\r\n"}},
         14, false, "is longer than 14 bytes"},
        {"an empty file listed as empty",
         retr_start() + std::vector<FakeStep>{{S::Send, "150 Opening.\r\n"}, {S::DataConnect}, {S::DataClose},
                                              {S::Send, "226 Done.\r\n"}},
         0, true, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Fetch f = fetch(r.script, r.size);
        if (r.ok) {
            EXPECT_EQ(f.got, (int64_t)r.size);
            EXPECT_EQ(f.bytes, body.substr(0, r.size));
            // gtest evaluates the streamed part only when the check fails, so messages[0] is read
            // only when there is one.
            EXPECT_TRUE(f.messages.empty()) << f.messages[0];
        } else {
            EXPECT_EQ(f.got, -1);
            EXPECT_FALSE(f.exists) << "a failed file is not left behind";
            ASSERT_EQ(f.messages.size(), 1u);
            EXPECT_NE(f.messages[0].find(r.says), std::string::npos) << f.messages[0];
            EXPECT_FALSE(f.abort) << "the connection stays usable";
        }
    }
}

// The script holds one login, so the second FileGet has to work on the same control connection.
// The first call must read the 426 before it returns; left unread, it would be taken for the reply
// to the second TYPE I. Each fetch sends its own PORT and gets its own data connection.
TEST(UpdateFtpFraming, AFailedFileLeavesTheConnectionUsableForTheNext) {
    TestFolder f;
    UpdHarness h;
    FakeFtp server(login("220 Ready.\r\n") + retr_start() +
                   std::vector<FakeStep>{{S::Send, "150 Opening.\r\n"}, {S::DataConnect}, {S::DataSend, "abc"}, {S::DataClose},
                                         {S::Send, "426 Connection closed; transfer aborted.\r\n"}} +
                   std::vector<FakeStep>{{S::Expect, "TYPE I"}, {S::Send, "200 Binary.\r\n"}, {S::Expect, "PORT "},
                                         {S::Send, "200 PORT fine.\r\n"}, {S::Expect, "RETR file.bin"},
                                         {S::Send, "150 Opening.\r\n"}, {S::DataConnect}, {S::DataSend, "abcdef"},
                                         {S::DataClose}, {S::Send, "226 Done.\r\n"}});
    int64_t first = 0, second = 0;
    ASSERT_TRUE(h.RunWorker([&] {
        ASSERT_EQ(FileInit(h.window), 1);
        ASSERT_EQ(FileConnect(h.window, server.Address().c_str()), 1);
        first = FileGet(h.window, "file.bin", "one.bin", 6);
        second = FileGet(h.window, "file.bin", "two.bin", 6);
    }));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, 6);
    EXPECT_EQ(f.read("two.bin"), "abcdef");
    EXPECT_EQ(server.failure, "");
}

// The rows stop the server at three different waits: for a reply on the control connection, for
// the data connection to be made, and for more data after "ab" has arrived. The client needs a
// time-out in each of them.
TEST(UpdateFtpFraming, SilentServersTimeOut) {
    struct Row {
        const char* what;
        std::vector<FakeStep> script;  // after the greeting
        bool login_fails;
        const char* says;
    } rows[] = {
        {"no reply to USER", {{S::Expect, "USER "}, {S::Sleep, "", 3000}}, true,
         "WS_ERR: The connection has been dropped because of a network failure or the peer failed to respond."},
        {"a 150 and then no data connection",
         std::vector<FakeStep>{{S::Expect, "USER anonymous"}, {S::Send, "331 Password please.\r\n"}, {S::Expect, "PASS "},
                               {S::Send, "230 Logged in.\r\n"}} +
             retr_start() + std::vector<FakeStep>{{S::Send, "150 Opening.\r\n"}, {S::Sleep, "", 3000}},
         false, "WS_ERR: The connection has been dropped"},
        {"data that stops coming",
         std::vector<FakeStep>{{S::Expect, "USER anonymous"}, {S::Send, "331 Password please.\r\n"}, {S::Expect, "PASS "},
                               {S::Send, "230 Logged in.\r\n"}} +
             retr_start() + std::vector<FakeStep>{{S::Send, "150 Opening.\r\n"}, {S::DataConnect}, {S::DataSend, "ab"},
                                                  {S::Sleep, "", 3000}},
         false, "WS_ERR: The connection has been dropped"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TestFolder f;
        // The client has 400 ms against 3000 ms of silence in the script, so an end in under 3
        // seconds comes from its own time-out, not from the server waking up. RunWorker's 10000 ms
        // is longer than both, so no cancel ends the wait first.
        UpdHarness h(400);
        FakeFtp server(std::vector<FakeStep>{{S::Send, "220 Ready.\r\n"}} + r.script);
        int connected = -1;
        int64_t got = 0;
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(h.RunWorker(
            [&] {
                ASSERT_EQ(FileInit(h.window), 1);
                connected = FileConnect(h.window, server.Address().c_str());
                if (connected) got = FileGet(h.window, "file.bin", "local.bin", 10);
            },
            10000))
            << "the client hung";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "the time-out is the client's";
        EXPECT_EQ(connected, r.login_fails ? 0 : 1);
        if (!r.login_fails) {
            EXPECT_EQ(got, -1);
        }
        std::vector<std::string> m = UpdHarness::Messages();
        ASSERT_FALSE(m.empty());
        EXPECT_NE(m[0].find(r.says), std::string::npos) << m[0];
        EXPECT_FALSE(upd_Exists("local.bin"));
    }
}

TEST(UpdateFtpFraming, ACancelEndsATransferAtOnce) {
    struct Row {
        const char* what;
        std::vector<FakeStep> script;  // after the login
    } rows[] = {
        {"waiting for the data", retr_start() + std::vector<FakeStep>{{S::Send, "150 Opening.\r\n"}, {S::DataConnect},
                                                                      {S::DataSend, "part"}, {S::Sleep, "", 5000}}},
        {"waiting for a reply", {{S::Expect, "TYPE I"}, {S::Sleep, "", 5000}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TestFolder f;
        UpdHarness h(4000);
        FakeFtp server(login("220 Ready.\r\n") + r.script);
        int64_t got = 0;
        auto start = std::chrono::steady_clock::now();
        bool ended = h.RunWorker(
            [&] {
                ASSERT_EQ(FileInit(h.window), 1);
                ASSERT_EQ(FileConnect(h.window, server.Address().c_str()), 1);
                got = FileGet(h.window, "file.bin", "local.bin", 10);
            },
            300);
        EXPECT_FALSE(ended) << "the run was cancelled";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000))
            << "the worker did not wait for its time-outs";
        EXPECT_EQ(got, -1);
        EXPECT_FALSE(upd_Exists("local.bin"));
        // Ending early must still take the client out of its transfer state, whichever wait was
        // cut short.
        EXPECT_FALSE(Ftp.transfer_open);
    }
}

// The intruder connects first, so the client has to turn it away and go on listening for the
// server's own connection, which then brings the 13 bytes listed.
TEST(UpdateFtpFraming, ADataConnectionFromAnotherHostIsRefused) {
    const std::string body = "the real file";
    Fetch f = fetch(retr_start() + std::vector<FakeStep>{{S::Send, "150 Opening.\r\n"}, {S::Intrude, "EVIL BYTES"},
                                                         {S::DataConnect}, {S::DataSend, body}, {S::DataClose},
                                                         {S::Send, "226 Done.\r\n"}},
                    (uint32_t)body.size());
    EXPECT_EQ(f.got, (int64_t)body.size());
    EXPECT_EQ(f.bytes, body) << "nothing of the intruder's got into the file";
    EXPECT_TRUE(f.intruder_refused);
}

TEST(UpdateFtpFraming, CommandsAreSentAsWritten) {
    Fetch f = fetch(retr_start() + std::vector<FakeStep>{{S::Send, "150 Opening.\r\n"}, {S::DataConnect}, {S::DataSend, "x"},
                                                         {S::DataClose}, {S::Send, "226 Done.\r\n"}},
                    1);
    ASSERT_EQ(f.got, 1);
    // No QUIT, SYST or PASV; the PORT names our end of the control connection.
    std::vector<std::string> lines;
    // The condition sets nl, which the body and the step then use. With "TYPE I" as the first line
    // it finds the line feed at 6, takes characters 0 to 5 and goes on at 7.
    for (size_t at = 0, nl; (nl = f.commands.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(f.commands.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 5u) << f.commands;
    EXPECT_EQ(lines[0], "USER anonymous");
    EXPECT_EQ(lines[1], std::string("PASS ") + FTP_PASSWORD);
    EXPECT_EQ(lines[2], "TYPE I");
    EXPECT_EQ(lines[3].substr(0, 15), "PORT 127,0,0,1,");
    EXPECT_EQ(lines[4], "RETR file.bin");
}

TEST(UpdateFtpClient, PortCommandsAndPorts) {
    char text[64];
    // The first part of the address is the highest byte of the number: 0xC8010203 is 200.1.2.3.
    // The port goes out as two bytes, the high one first: 18874 = 73 * 256 + 186, and 3875 = 15 *
    // 256 + 35.
    ftp_PortCommand(0xC8010203u, 18874, text);
    EXPECT_STREQ(text, "PORT 200,1,2,3,73,186\r\n");
    ftp_PortCommand(0x7F000001u, 3875, text);
    EXPECT_STREQ(text, "PORT 127,0,0,1,15,35\r\n");
    // Data ports run from 3875 to 18874. The last wraps round to the first, and a number below the
    // range, such as 80, also leads to 3875.
    EXPECT_EQ(ftp_NextPort(18874), 3875);
    EXPECT_EQ(ftp_NextPort(3875), 3876);
    EXPECT_EQ(ftp_NextPort(18873), 18874);
    EXPECT_EQ(ftp_NextPort(80), 3875);
    // A server without a port gets 21. Once there is a colon, a valid port must follow it:
    // nothing, a non-digit and 70000, which does not fit 16 bits, are refused, and so is an empty
    // host.
    struct Row {
        const char* server;
        bool ok;
        const char* host;
        uint16_t port;
    } rows[] = {
        {"127.0.0.1", true, "127.0.0.1", 21}, {"127.0.0.1:2121", true, "127.0.0.1", 2121},
        {"files.example:21", true, "files.example", 21}, {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:70000", false, "", 0}, {"127.0.0.1:x1", false, "", 0}, {":21", false, "", 0}, {"", false, "", 0},
    };
    for (const Row& r : rows) {
        char host[256] = "";
        uint16_t port = 0;
        EXPECT_EQ(ftp_SplitServer(r.server, host, &port), r.ok) << r.server;
        if (r.ok) {
            EXPECT_STREQ(host, r.host);
            EXPECT_EQ(port, r.port);
        }
    }
}

// A null user name must still give "USER anonymous", as the script expects it. The log keeps the
// word PASS and drops what follows, while the server's replies are written to it too.
TEST(UpdateFtpClient, TheLogHoldsNoPassword) {
    TestFolder f;
    UpdHarness h;
    FakeFtp server(login("220 Ready.\r\n"));
    ASSERT_TRUE(h.RunWorker([&] {
        ASSERT_EQ(FtpInit(true), FTP_OK);
        ASSERT_EQ(FtpConnect(h.window, server.Address().c_str(), nullptr, "secret@mail.invalid"), FTP_OK);
    }));
    // The log is read while the module is still open, as the FTP_ALREADY_INIT below shows, so its
    // lines must have reached the file by the time the worker ends.
    std::string log = f.read("hexmftp.log");
    EXPECT_NE(log.find("USER anonymous\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("PASS\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_NE(log.find("230 Logged in."), std::string::npos) << log;
    EXPECT_EQ(FtpInit(false), FTP_ALREADY_INIT);
    EXPECT_STREQ(FtpLastError(), "FTP_ERR: Attempt to reinitialize FTP module.");
}

}  // namespace
