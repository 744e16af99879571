// The network through each driver on loopback: the round trip of one
// guaranteed message, and a host under 15 clients that each send 40
// guaranteed messages a second for 30 s (messages lost, CPU per message).
// The other side of each test runs as netpeer processes on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

#include "engine/memory/mem.h"
#include "engine/net/net.h"
#include "engine/net/net_local.h"
#include "engine/system/sysmgr.h"
#include "platform/plat_session.h"

namespace {

using Clock = std::chrono::steady_clock;

// Platform, window, memory arenas and the driver library are set up once per process behind the
// static flag. Driver choice, net_Init and the connection run on each call, so successive
// benchmark runs can use different drivers. A non-zero result from either of the last two steps is
// returned as false.
bool open_transport(int kind, const std::string& addr) {
    static bool platform = false;
    if (!platform) {
        PlatOptions po;
        po.headless = true;
        plat_InitWith(po);
        sys_RegisterClass(1);
        sys_CreateWindow(1, SW_SHOWNORMAL);
        mem_Init();
        mem_InitSystem();
        lmnet_LoadLibrary(GYRFIN_GAME_DIR);
        platform = true;
    }
    net_SelectDriver(kind);
    if (net_Init() != 0) return false;
    const char* a = addr.c_str();
    return net_ConnectTcpip(&a) == 0;
}

// The caller owns the returned thread and has to join it, since destroying a joinable std::thread
// ends the program. The thread stays inside plat_RunProcess while the netpeer process runs.
std::thread run_peer(std::vector<std::string> args) {
    // The arguments are captured by value because the caller's vector is gone before the thread
    // has finished with them.
    return std::thread([args] {
        std::vector<std::string> argv = {std::string(GYRFIN_TOOLS_DIR) + "/netpeer"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(std::string("libdir=") + GYRFIN_GAME_DIR);
        plat_RunProcess(argv, {"GYRFIN_BACKEND=headless"}, "", 120000);
    });
}

void BM_RoundTrip(benchmark::State& state) {
    int kind = (int)state.range(0);
    const char* driver = kind == 1 ? "linkmux" : "dplay";
    std::string addr = "127.0.0.1:" + std::to_string(plat_PickFreePort());
    std::thread host = run_peer({driver, "host", "addr=" + addr, "echo=1", "expect=1", "time=60000"});
    // The host starts in another process and sends no signal back here, so a fixed pause gives it
    // time to come up before the connection is tried.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!open_transport(kind, addr)) {
        state.SkipWithError("no transport");
        host.join();
        return;
    }
    // One five-second deadline covers both the search and the join: if the search takes 4 s, the
    // join retries have 1 s left.
    auto until = Clock::now() + std::chrono::seconds(5);
    while (Net.session_count == 0 && Clock::now() < until) net_StartEnumSessions();
    // A result of 1 from net_JoinByIndex means try again, 0 means joined, and other values end the
    // loop. When time runs out r is still 1, so the check below reports a failed join.
    int r = 1;
    while ((r = net_JoinByIndex(0, nullptr)) == 1 && Clock::now() < until) {
    }
    if (r != 0 || net_CreatePlayer("bench", 0, "B", 1) != 0 || net_WaitServerId() != 0) {
        state.SkipWithError("could not join");
        net_Close();
        host.join();
        return;
    }
    std::vector<double> us;
    uint8_t msg[64] = {'R'};
    for (auto _ : state) {
        // The wait spins without sleeping, since a sleep's granularity would be added to the
        // measured trip.
        auto t0 = Clock::now();
        net_CurrentDriver->sendToServerGuaranteed(msg, sizeof msg);
        uint8_t* m = nullptr;
        while (!(m = net_Receive()) && Clock::now() - t0 < std::chrono::seconds(2)) {
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    // The percentiles are read by index and need sorted samples: with 2000 of them the median is
    // entry 1000 and the 99th percentile entry 1980.
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
    net_DestroyPlayer();
    net_CloseSession();
    net_Close();
    host.join();
}
BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(1)->Iterations(2000)->ArgName("linkmux")->Unit(benchmark::kMicrosecond);

void BM_HostUnderLoad(benchmark::State& state) {
    int kind = (int)state.range(0);
    const char* driver = kind == 1 ? "linkmux" : "dplay";
    constexpr int kClients = 15, kSeconds = 30;
    for (auto _ : state) {
        std::string addr = "127.0.0.1:" + std::to_string(plat_PickFreePort());
        // Hosting is settled before any client thread exists, so this early return leaves no
        // thread unjoined.
        if (!open_transport(kind, addr) || net_HostSession("load", "host", 16, nullptr, 0, 0, 0, 0) != 0 ||
            net_CreatePlayer("host", 1, "H", 1) != 0) {
            state.SkipWithError("could not host");
            return;
        }
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; i++)
            clients.push_back(run_peer({driver, "client", "addr=" + addr, "load=" + std::to_string(kSeconds), "time=60000"}));
        // Both maps are keyed by sender, and a new entry starts at 0. A sender first heard with
        // number 3 therefore counts as having lost 3.
        std::map<uint32_t, uint32_t> next_seq, lost;
        uint64_t got = 0;
        // std::clock measures this process's processor time, so the work of the client processes
        // stays out of the figure.
        std::clock_t cpu0 = std::clock();
        // The extra 8 s leave the clients time to start and join before their 30 s of load.
        auto until = Clock::now() + std::chrono::seconds(kSeconds + 8);
        while (Clock::now() < until) {
            uint8_t* m = net_Receive();
            if (!m) {
                // Sleeping happens just when nothing is waiting, so bursts are drained at once and
                // idle time adds little to the CPU count.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (Net.last_size != 32 || m[0] != 'L') continue;
            uint32_t seq;
            std::memcpy(&seq, m + 4, 4);
            uint32_t& want = next_seq[Net.last_sender];
            // If 5 was expected and 8 arrives, 5, 6 and 7 are counted as lost and 9 is expected
            // next.
            if (seq > want) lost[Net.last_sender] += seq - want;
            want = seq + 1;
            got++;
        }
        std::clock_t cpu1 = std::clock();
        for (auto& t : clients) t.join();
        uint64_t missing = 0;
        for (auto& [who, n] : lost) missing += n;
        state.counters["clients_heard"] = (double)next_seq.size();
        state.counters["messages"] = (double)got;
        state.counters["guaranteed_lost"] = (double)missing;
        // With 18000 messages (15 x 40 x 30) and 1.8 s of processor time this gives 100 us. No
        // messages gives 0 instead of a division by zero.
        state.counters["cpu_us_per_msg"] = got ? (double)(cpu1 - cpu0) * 1e6 / CLOCKS_PER_SEC / (double)got : 0;
        net_DestroyPlayer();
        net_CloseSession();
        net_Close();
    }
}
BENCHMARK(BM_HostUnderLoad)->Arg(0)->Arg(1)->Iterations(1)->ArgName("linkmux")->Unit(benchmark::kSecond);

}  // namespace
