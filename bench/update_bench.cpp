// The update wizard fetching one 50 MB file from an FTP server on
// loopback: the rate of the whole run, and how much processor time the
// wizard spends while it waits for the data (its worker must not spin).
// The wizard is the test build from the tools folder, its folder signed
// with a key made for the run by updsign.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_socket.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Times whole runs of the update wizard as a child process that fetches one file from a local FTP
// server. A fixture prepares a temporary folder with the file, its signed list, the keys and the
// wizard's settings, then starts the server and waits until it accepts connections. Each run
// resets the wizard's folder, starts the wizard and checks its exit code and the size of the
// fetched file. The benchmark adds up wall time and child processor time around the runs and
// reports a rate and a processor share.
constexpr size_t kFileSize = 50u << 20;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_text(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// User plus system time. RUSAGE_CHILDREN counts only children that have ended and been waited for,
// so a process adds nothing while it still runs.
double child_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + (double)u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

struct Server {
    // Members are initialised in the order declared, so dir has to stay ahead of the paths built
    // from it.
    std::string dir = plat_MakeTempDir("gyrfin-update-bench");
    std::string wiz = dir + "/wiz", srv = dir + "/srv/gyrfin", rt = dir + "/rt", pub;
    PlatChild ftp;
    uint16_t port = 0;
    bool ready = false;
    Server() {
        const std::string tools = GYRFIN_TOOLS_DIR;
        fs::create_directories(wiz);
        fs::create_directories(srv);
        fs::create_directories(rt);
        fs::permissions(rt, fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(tools + "/update_testkey", wiz + "/update");
        std::string big(kFileSize, '\0');
        // Keeps bits 24 to 31 of the product, which varies the bytes along the file: i = 1 gives
        // 0x9E, i = 2 gives 0x3C.
        for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 2654435761u >> 24);
        write_text(srv + "/big.bin", big);
        // The list has to state the size really written, 52428800, and must be in place before the
        // folder is signed.
        write_text(srv + "/gyrfin.upd",
                   "[HEADER]\r\n[COPY]\r\nCOPY=big.bin,1700000000," + std::to_string(kFileSize) + "\r\n");
        PlatProcessResult k = plat_RunProcess({tools + "/updsign", "keygen", dir + "/key", dir + "/key.pub"}, {}, "", 20000);
        PlatProcessResult s = plat_RunProcess({tools + "/updsign", "sign", srv, dir + "/key"}, {}, "", 60000);
        // The key travels as one environment value, so the line ending of its file is cut off.
        pub = read_text(dir + "/key.pub");
        while (!pub.empty() && (pub.back() == '\n' || pub.back() == '\r')) pub.pop_back();
        plat_SocketStartup();
        // Binding to port 0 lets the system pick a free port. It is read back and the probe
        // closed, so that the server can bind the same number.
        PlatSocket probe = plat_SocketOpen();
        plat_SocketBind(probe, PlatSockAddr{0x7F000001u, 0});
        PlatSockAddr a;
        plat_SocketLocalAddress(probe, &a);
        plat_SocketClose(probe);
        port = a.port;
        ftp = plat_SpawnProcess({"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port), "-d",
                                 dir + "/srv"},
                                {}, "");
        // Up to 100 tries with 50 ms of sleep after each failure; the first connection that
        // succeeds ends the loop.
        for (int i = 0; i < 100 && !ready; i++) {
            PlatSocket c = plat_SocketOpen();
            ready = plat_SocketConnect(c, PlatSockAddr{0x7F000001u, port}, 200) == 0;
            plat_SocketClose(c);
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The exit codes of both signing steps are judged only here, so a failure there also
        // leaves ready false.
        ready = ready && k.exit_code == 0 && s.exit_code == 0 && !pub.empty();
        write_text(wiz + "/UPDATE.WIZ",
                   "[HEADER]\r\nCMD=gyrfin.upd\r\nURL=127.0.0.1:" + std::to_string(port) + "\r\nDIR=/gyrfin/\r\n");
        write_text(dir + "/script.txt", "0 press 1026\n0 press 1010\n0 press 1026\n");
    }
    ~Server() {
        // The folder is removed after the server has been told to stop (15 is SIGTERM) and waited
        // for. The error_code form keeps a failed removal from throwing out of the destructor.
        if (ftp.pid > 0) {
            plat_SignalProcess(ftp, 15);
            plat_WaitProcess(ftp, 5000);
        }
        plat_SocketCleanup();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // One whole run; false when it did not end well.
    bool run() {
        // Without this, the file left by the run before could pass the size check below. On the
        // first run there is nothing to remove, which is no error.
        fs::remove(wiz + "/big.bin");
        write_text(wiz + "/update.inf", "[UPDATE]\r\nDAT=0\r\n");
        PlatProcessResult r = plat_RunProcess({wiz + "/update", "/FORCE"},
                                              {"GYRFIN_BACKEND=headless", "GYRFIN_INPUT=" + dir + "/script.txt",
                                               "GYRFIN_RUNTIME_DIR=" + rt, "GYRFIN_UPDATE_PUBKEY=" + pub},
                                              wiz, 300000);
        return r.exited && r.exit_code == 0 && fs::file_size(wiz + "/big.bin") == kFileSize;
    }
};

void BM_UpdateFetch50MBOverLoopbackFtp(benchmark::State& state) {
    // Built before the loop, so that making the file, signing it and starting the server stay out
    // of the times.
    Server s;
    if (!s.ready) {
        state.SkipWithError("the FTP server or the signing tool did not start");
        return;
    }
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        double cpu0 = child_cpu_seconds();
        auto t0 = std::chrono::steady_clock::now();
        if (!s.run()) {
            state.SkipWithError("the update run failed");
            return;
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += child_cpu_seconds() - cpu0;  // the wizard's and the server's
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kFileSize));
    // Megabytes are of 1e6 bytes here, so one run counts as about 52.4.
    state.counters["MB_per_s"] = wall > 0 ? (double)(state.iterations() * kFileSize) / wall / 1e6 : 0;
    // Processor seconds per second of wall time: 0.5 s over a run of 10 s gives 0.05.
    state.counters["cpu_share"] = wall > 0 ? cpu / wall : 0;
}
// The work is done in other processes, so real time is the measure, and the count is fixed at two
// whole fetches.
BENCHMARK(BM_UpdateFetch50MBOverLoopbackFtp)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
