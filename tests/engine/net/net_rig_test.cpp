// Two (or three) real processes on 127.0.0.1, through each driver: one
// hosts, the others find the session and join it. Ports are picked free
// at run time; every process has a time limit.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "platform/plat_session.h"
#include "platform/platform.h"

namespace {

struct Peer {
    PlatProcessResult result;
    std::thread thread;
    std::vector<std::string> lines;

    void start(std::vector<std::string> args) {
        thread = std::thread([this, args] {
            std::vector<std::string> argv = {std::string(GYRFIN_TOOLS_DIR) + "/netpeer"};
            argv.insert(argv.end(), args.begin(), args.end());
            argv.push_back(std::string("libdir=") + GYRFIN_GAME_DIR);
            result = plat_RunProcess(argv, {"GYRFIN_BACKEND=headless"}, "", 30000);
        });
    }
    void finish() {
        thread.join();
        std::istringstream in(result.output);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    bool has(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    // The rest of the first line that starts with prefix.
    std::string after(const std::string& prefix) const {
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
        return "?";
    }
};

class NetRig : public ::testing::TestWithParam<const char*> {
protected:
    std::string driver = GetParam();
    std::string addr;
    void SetUp() override {
        uint16_t port = plat_PickFreePort();
        ASSERT_NE(port, 0);
        addr = "addr=127.0.0.1:" + std::to_string(port);
    }
    void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

std::string dump(const Peer& p) { return p.result.output; }

TEST_P(NetRig, HostEnumerateJoinAndExchangeBothWays) {
    Peer host, client;
    host.start({driver, "host", addr, "password=secret", "max=4", "expect=1"});
    pause_ms(200);
    client.start({driver, "client", addr, "password=secret", "wrongpass=nope"});
    client.finish();
    host.finish();
    ASSERT_TRUE(host.result.exited && client.result.exited) << dump(host) << dump(client);
    EXPECT_EQ(host.result.exit_code, 0) << dump(host);
    EXPECT_EQ(client.result.exit_code, 0) << dump(client);

    EXPECT_TRUE(client.has("found Gyrfin Test pw=1 max=4 users=11,22,33,44")) << dump(client);
    EXPECT_TRUE(client.has("join-wrong -2")) << dump(client);
    EXPECT_TRUE(client.has("join 0")) << dump(client);
    std::string hid = host.after("player 0 "), cid = client.after("player 0 ");
    ASSERT_NE(hid, "?");
    ASSERT_NE(cid, "?");
    EXPECT_NE(hid, cid);
    EXPECT_TRUE(client.has("serverid 0 " + hid)) << dump(client);
    // The host learns of the new player with the data it was created with.
    EXPECT_TRUE(host.has("joined " + cid + " 4 CL01")) << dump(host);
    // Plain and guaranteed, each way, with the right sender.
    EXPECT_TRUE(host.has("got " + cid + " ping-g")) << dump(host);
    EXPECT_TRUE(host.has("got " + cid + " ping-p")) << dump(host);
    EXPECT_TRUE(client.has("got " + hid + " pong-g")) << dump(client);
    EXPECT_TRUE(client.has("got " + hid + " hello-g")) << dump(client);
    EXPECT_TRUE(client.has("got " + hid + " pong-p")) << dump(client);
    // The server-id message is the driver's own: the game never sees it.
    EXPECT_EQ(client.after("got " + hid + " @"), "?");
    EXPECT_TRUE(host.has("left " + cid)) << dump(host);
}

TEST_P(NetRig, AFullSessionTakesNoNewPlayer) {
    std::string dir = plat_MakeTempDir("gyrfin-rig");
    std::string flag = dir + "/first-is-in", found = dir + "/second-found";
    Peer host, first, second;
    host.start({driver, "host", addr, "max=2", "expect=1"});
    pause_ms(200);
    // The second finds the session while it has room and joins once the
    // first has taken the last place; the first joins only after that find.
    second.start({driver, "client", addr, "foundfile=" + found, "waitfile=" + flag});
    first.start({driver, "client", addr, "waitfile=" + found, "touchfile=" + flag});
    first.finish();
    second.finish();
    host.finish();
    plat_RunProcess({"/bin/rm", "-rf", dir}, {}, "", 5000);
    EXPECT_TRUE(first.has("join 0")) << dump(first);
    EXPECT_TRUE(second.has("found Gyrfin Test pw=0 max=2 users=11,22,33,44")) << dump(second);
    // The library has no word of its own for a full session.
    EXPECT_TRUE(second.has(driver == "dplay" ? "join -3" : "join -1")) << dump(second);
    EXPECT_EQ(host.result.exit_code, 0) << dump(host);
}

TEST_P(NetRig, AClientIsToldWhenTheServerEndsTheSession) {
    Peer host, client;
    host.start({driver, "host", addr, "closeafter=1"});
    pause_ms(200);
    client.start({driver, "client", addr, "stay=1", "time=10000"});
    client.finish();
    host.finish();
    EXPECT_TRUE(host.has("closed")) << dump(host);
    EXPECT_TRUE(client.has("server-left")) << dump(client);
    if (driver == "dplay") {
        EXPECT_TRUE(client.has("session-lost")) << dump(client);
    }
    EXPECT_TRUE(client.has("stay-end")) << dump(client);
}

TEST_P(NetRig, AHostThatVanishesTimesOut) {
    Peer host, client;
    host.start({driver, "host", addr, "vanish=1"});
    pause_ms(200);
    client.start({driver, "client", addr, "stay=1", "time=15000"});
    client.finish();
    host.finish();
    EXPECT_TRUE(host.has("vanishing")) << dump(host);
    if (driver == "linkmux") {
        EXPECT_TRUE(client.has("timeout 2")) << dump(client);
    } else {
        EXPECT_TRUE(client.has("session-lost")) << dump(client);
    }
    EXPECT_TRUE(client.has("server-left")) << dump(client);
}

TEST_P(NetRig, AClientThatVanishesLeavesTheSession) {
    Peer host, client;
    host.start({driver, "host", addr, "expect=1"});
    pause_ms(200);
    client.start({driver, "client", addr, "vanish=1"});
    client.finish();
    host.finish();
    std::string cid = client.after("player 0 ");
    EXPECT_TRUE(client.has("vanishing")) << dump(client);
    EXPECT_TRUE(host.has("left " + cid)) << dump(host);
    EXPECT_TRUE(host.has("closed")) << dump(host);
}

INSTANTIATE_TEST_SUITE_P(Drivers, NetRig, ::testing::Values("dplay", "linkmux"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
